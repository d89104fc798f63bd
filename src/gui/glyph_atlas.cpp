// The glyph texture: FreeType rasterising, shelf packing and the OpenGL upload.
#include "gui/glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvek::gui {

// Owns one registered font's FreeType face. The destructor releases it only when
// FT_New_Memory_Face actually produced one.
struct GlyphAtlas::Face {
    FT_Face face = nullptr;
    FontBytes bytes; // FreeType reads from these for the life of the face
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

namespace {
// One empty texel is left between neighbouring bitmaps on a shelf and between shelves, so linear
// sampling at a bitmap's edge does not pick up its neighbour.
constexpr int PADDING = 1;
}

GlyphAtlas::GlyphAtlas() {
    FT_Library lib = nullptr;
    // When FreeType cannot start, library_ stays null: add_font then returns false, and every
    // glyph comes out blank.
    if (FT_Init_FreeType(&lib) == 0) library_ = lib;
    // 0x00FFFFFF is transparent white. The top byte is alpha, so on upload as GL_RGBA bytes each
    // texel reads R, G, B, A.
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0x00FFFFFFu);
    // the white texel block in the top left corner (2 x 2 so sampling stays inside)
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) pixels_[static_cast<std::size_t>(y) * width_ + x] = 0xFFFFFFFFu;
    // The first shelf starts right of the white block. Its height of 2 puts the next shelf at y =
    // 3, below the block.
    shelf_x_ = 2 + PADDING;
    shelf_h_ = 2;
    dirty_bottom_ = height_;
}

GlyphAtlas::~GlyphAtlas() {
    // Faces are released before the library they were opened with.
    faces_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
    if (texture_) {
        GLuint t = texture_;
        glDeleteTextures(1, &t);
    }
}

bool GlyphAtlas::add_font(FontId font, const FontData& data) {
    // A font registered again under the same id replaces the old face.
    if (!library_ || !data.bytes) return false;
    auto face = std::make_unique<Face>();
    face->bytes = data.bytes;
    if (FT_New_Memory_Face(static_cast<FT_Library>(library_), data.bytes->data(),
                           static_cast<FT_Long>(data.bytes->size()), data.face_index, &face->face) != 0)
        return false;
    faces_[font] = std::move(face);
    return true;
}

ImVec2 GlyphAtlas::white_uv() const {
    // This is the corner shared by the four white texels, e.g. (1/1024, 1/256). Linear filtering
    // there averages only white.
    return ImVec2(1.0f / static_cast<float>(width_), 1.0f / static_cast<float>(height_));
}

void GlyphAtlas::grow() {
    // Only the height doubles. Rows keep their width, so the old pixels copy unchanged into the
    // top half.
    std::vector<std::uint32_t> bigger(static_cast<std::size_t>(width_) * height_ * 2, 0x00FFFFFFu);
    std::copy(pixels_.begin(), pixels_.end(), bigger.begin());
    pixels_ = std::move(bigger);
    int old_height = height_;
    height_ *= 2;
    // texture coordinates of the glyphs placed so far are relative to the old height
    float ratio = static_cast<float>(old_height) / static_cast<float>(height_);
    // A glyph at row 128 of 256 had v = 0.5. After growing to 512 it has v = 0.25, which is still
    // row 128.
    for (auto& [key, g] : glyphs_) {
        g.uv_min.y *= ratio;
        g.uv_max.y *= ratio;
    }
    // Setting resized_ makes the next upload reallocate the whole texture instead of updating
    // rows.
    resized_ = true;
    dirty_ = true;
    dirty_top_ = 0;
    dirty_bottom_ = height_;
}

ImVec2 GlyphAtlas::allocate(int w, int h, int& x, int& y) {
    // Example: shelf_x_ = 1000 and w = 30 give 1031 > 1024, so a new shelf starts below the
    // tallest bitmap of the current one. Callers must keep w below width_, since even a fresh
    // shelf only starts at x = 0.
    if (shelf_x_ + w + PADDING > width_) {
        shelf_y_ += shelf_h_ + PADDING;
        shelf_x_ = 0;
        shelf_h_ = 0;
    }
    while (shelf_y_ + h + PADDING > height_) grow();
    x = shelf_x_;
    y = shelf_y_;
    shelf_x_ += w + PADDING;
    shelf_h_ = std::max(shelf_h_, h);
    return ImVec2(static_cast<float>(x), static_cast<float>(y));
}

void GlyphAtlas::place(const std::uint32_t* rgba, int w, int h, AtlasGlyph& out) {
    int x = 0, y = 0;
    allocate(w, h, x, y);
    for (int r = 0; r < h; ++r)
        std::copy(rgba + static_cast<std::ptrdiff_t>(r) * w, rgba + static_cast<std::ptrdiff_t>(r + 1) * w,
                  pixels_.data() + static_cast<std::size_t>(y + r) * width_ + x);
    float fw = static_cast<float>(width_), fh = static_cast<float>(height_);
    out.uv_min = ImVec2(static_cast<float>(x) / fw, static_cast<float>(y) / fh);
    out.uv_max = ImVec2(static_cast<float>(x + w) / fw, static_cast<float>(y + h) / fh);
    out.size = ImVec2(static_cast<float>(w), static_cast<float>(h));
    // A clean atlas starts a new dirty range. Otherwise the range grows to the union. After grow()
    // it already spans every row, so min/max keep it whole.
    if (!dirty_) {
        dirty_top_ = y;
        dirty_bottom_ = y + h;
    } else {
        dirty_top_ = std::min(dirty_top_, y);
        dirty_bottom_ = std::max(dirty_bottom_, y + h);
    }
    dirty_ = true;
}

namespace {

// A colour bitmap (premultiplied BGRA, as FreeType gives it) scaled by `scale` with an
// area average, as straight-alpha RGBA.
std::vector<std::uint32_t> scaled_color_bitmap(const FT_Bitmap& bm, float scale, int& w, int& h) {
    // The output is a box average: each target pixel sums the source block it covers, at least one
    // source texel wide and high.
    int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
    w = std::max(1, static_cast<int>(std::lround(static_cast<float>(sw) * scale)));
    h = std::max(1, static_cast<int>(std::lround(static_cast<float>(sh) * scale)));
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        int y0 = y * sh / h, y1 = std::max(y0 + 1, (y + 1) * sh / h);
        for (int x = 0; x < w; ++x) {
            int x0 = x * sw / w, x1 = std::max(x0 + 1, (x + 1) * sw / w);
            std::uint32_t sum[4] = {0, 0, 0, 0}; // b g r a, premultiplied
            for (int sy = y0; sy < y1; ++sy) {
                const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(sy) * bm.pitch;
                for (int sx = x0; sx < x1; ++sx)
                    for (int k = 0; k < 4; ++k) sum[k] += row[sx * 4 + k];
            }
            std::uint32_t n = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
            std::uint32_t a = sum[3] / n;
            auto straight = [&](std::uint32_t premultiplied) {
                // This undoes the premultiplication. Example: an average alpha of 128 with an
                // average red of 64 gives 64 * 255 / 128 ≈ 128, with rounding. A transparent block
                // becomes 0.
                return a == 0 ? 0u : std::min<std::uint32_t>(255, (premultiplied / n * 255 + a / 2) / a);
            };
            // Blue goes to bits 16–23 and red to bits 0–7, matching the RGBA byte order of the
            // atlas.
            out[static_cast<std::size_t>(y) * w + x] =
                (a << 24) | (straight(sum[0]) << 16) | (straight(sum[1]) << 8) | straight(sum[2]);
        }
    }
    return out;
}

}  // namespace

const AtlasGlyph& GlyphAtlas::glyph(FontId font, std::uint32_t glyph_id, float pixel_size) {
    // Sizes are quantised to quarter pixels, with a minimum of one pixel. For example, 13.1 px
    // gives 52 quarters, which is rasterised at 13.0 px.
    auto quarter = static_cast<std::uint32_t>(std::lround(std::max(1.0f, pixel_size) * 4.0f));
    Key key{font, glyph_id, quarter};
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    // When a lookup fails (unknown font, sizing, loading or an unsupported bitmap), a blank glyph
    // is cached, so the work is not repeated.
    AtlasGlyph result{};
    auto face_it = faces_.find(font);
    if (face_it != faces_.end()) {
        FT_Face face = face_it->second->face;
        const float wanted = static_cast<float>(quarter) / 4.0f;
        float scale = 1.0f; // from the size rasterised to the size wanted
        bool sized = false;
        if (FT_IS_SCALABLE(face)) {
            // quarter * 16 equals pixels * 64 in 26.6 units. At 72 dpi, points equal pixels.
            sized = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(quarter * 16), 72, 72) == 0; // 26.6 units
        } else if (face->num_fixed_sizes > 0) {
            // A bitmap font (colour emoji): the smallest strike at least as large as
            // wanted, else the largest, scaled to the size wanted.
            int best = 0;
            // y_ppem is in 26.6 units. Example: with strikes of 20, 64 and 136 px, wanting 48
            // picks 64 and wanting 200 picks 136.
            for (int i = 1; i < face->num_fixed_sizes; ++i) {
                FT_Pos have = face->available_sizes[i].y_ppem, chosen = face->available_sizes[best].y_ppem;
                bool big_enough = static_cast<float>(have) / 64.0f >= wanted;
                bool chosen_big_enough = static_cast<float>(chosen) / 64.0f >= wanted;
                if ((big_enough && (!chosen_big_enough || have < chosen)) || (!chosen_big_enough && have > chosen))
                    best = i;
            }
            sized = FT_Select_Size(face, best) == 0;
            // Example: wanting 32 px from a 136 px strike scales by about 0.235.
            if (sized) scale = wanted / (static_cast<float>(face->available_sizes[best].y_ppem) / 64.0f);
        }
        // Colour faces load their colour bitmaps. All other faces use light hinting.
        FT_Int32 flags = FT_LOAD_DEFAULT | (FT_HAS_COLOR(face) ? FT_LOAD_COLOR : FT_LOAD_TARGET_LIGHT);
        if (sized && FT_Load_Glyph(face, glyph_id, flags) == 0 &&
            (face->glyph->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA && w > 0 && h > 0) {
                std::vector<std::uint32_t> rgba = scaled_color_bitmap(bm, scale, w, h);
                // A bitmap as wide as the atlas cannot be placed, so the glyph stays blank.
                if (w < width_) {
                    place(rgba.data(), w, h, result);
                    // The bearing is scaled by the same factor as the bitmap.
                    result.offset = ImVec2(static_cast<float>(face->glyph->bitmap_left) * scale,
                                           -static_cast<float>(face->glyph->bitmap_top) * scale);
                    result.color = true;
                }
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && w > 0 && h > 0 && w < width_) {
                std::vector<std::uint32_t> rgba(static_cast<std::size_t>(w) * h);
                for (int r = 0; r < h; ++r) {
                    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
                    for (int c = 0; c < w; ++c)
                        rgba[static_cast<std::size_t>(r) * w + c] = (std::uint32_t{src[c]} << 24) | 0x00FFFFFFu;
                }
                place(rgba.data(), w, h, result);
                result.offset = ImVec2(static_cast<float>(face->glyph->bitmap_left),
                                       -static_cast<float>(face->glyph->bitmap_top));
            }
        }
    }
    // References into unordered_map survive rehashing, so returned glyphs stay valid as more are
    // added.
    return glyphs_.emplace(key, result).first->second;
}

void GlyphAtlas::upload_texture() {
    // Nothing is uploaded when nothing changed, except on the first call, which must create the
    // texture.
    if (!dirty_ && texture_) return;
    if (!texture_) {
        GLuint t = 0;
        glGenTextures(1, &t);
        texture_ = t;
        resized_ = true;
    }
    GLint last_texture = 0;
    // The caller's texture binding is restored afterwards.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Rows are the full width of 4-byte texels, so the buffer needs no row padding or stride.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (resized_) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        resized_ = false;
    } else if (dirty_bottom_ > dirty_top_) {
        // Only the full-width strip of rows from dirty_top_ up to dirty_bottom_ is sent.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirty_top_, width_, dirty_bottom_ - dirty_top_, GL_RGBA,
                        GL_UNSIGNED_BYTE, pixels_.data() + static_cast<std::size_t>(dirty_top_) * width_);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
    dirty_ = false;
    dirty_top_ = dirty_bottom_ = 0;
}

ImTextureID GlyphAtlas::texture_id() const {
    // The ImGui texture id is the GL texture name itself, and 0 until the first upload.
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture_));
}

}  // namespace orvek::gui
