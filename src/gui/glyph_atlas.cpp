// The glyph texture: FreeType rasterising, shelf packing and the OpenGL upload.
#include "gui/glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace orvek::gui {

struct GlyphAtlas::Face {
    FT_Face face = nullptr;
    FontBytes bytes; // FreeType reads from these for the life of the face
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

namespace {
constexpr int PADDING = 1;
}

GlyphAtlas::GlyphAtlas() {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) == 0) library_ = lib;
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0x00FFFFFFu);
    // the white texel block in the top left corner (2 x 2 so sampling stays inside)
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) pixels_[static_cast<std::size_t>(y) * width_ + x] = 0xFFFFFFFFu;
    shelf_x_ = 2 + PADDING;
    shelf_h_ = 2;
    dirty_bottom_ = height_;
}

GlyphAtlas::~GlyphAtlas() {
    faces_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
    if (texture_) {
        GLuint t = texture_;
        glDeleteTextures(1, &t);
    }
}

bool GlyphAtlas::add_font(FontId font, const FontData& data) {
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
    return ImVec2(1.0f / static_cast<float>(width_), 1.0f / static_cast<float>(height_));
}

void GlyphAtlas::grow() {
    std::vector<std::uint32_t> bigger(static_cast<std::size_t>(width_) * height_ * 2, 0x00FFFFFFu);
    std::copy(pixels_.begin(), pixels_.end(), bigger.begin());
    pixels_ = std::move(bigger);
    int old_height = height_;
    height_ *= 2;
    // texture coordinates of the glyphs placed so far are relative to the old height
    float ratio = static_cast<float>(old_height) / static_cast<float>(height_);
    for (auto& [key, g] : glyphs_) {
        g.uv_min.y *= ratio;
        g.uv_max.y *= ratio;
    }
    resized_ = true;
    dirty_ = true;
    dirty_top_ = 0;
    dirty_bottom_ = height_;
}

ImVec2 GlyphAtlas::allocate(int w, int h, int& x, int& y) {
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

const AtlasGlyph& GlyphAtlas::glyph(FontId font, std::uint32_t glyph_id, float pixel_size) {
    auto quarter = static_cast<std::uint32_t>(std::lround(std::max(1.0f, pixel_size) * 4.0f));
    Key key{font, glyph_id, quarter};
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
    AtlasGlyph result{};
    auto face_it = faces_.find(font);
    if (face_it != faces_.end()) {
        FT_Face face = face_it->second->face;
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(quarter * 16), 72, 72); // 26.6 units
        if (FT_Load_Glyph(face, glyph_id, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
            if (w > 0 && h > 0 && w < width_) {
                int x = 0, y = 0;
                allocate(w, h, x, y);
                for (int r = 0; r < h; ++r) {
                    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
                    std::uint32_t* dst = pixels_.data() + static_cast<std::size_t>(y + r) * width_ + x;
                    for (int c = 0; c < w; ++c) dst[c] = (std::uint32_t{src[c]} << 24) | 0x00FFFFFFu;
                }
                float fw = static_cast<float>(width_), fh = static_cast<float>(height_);
                result.uv_min = ImVec2(static_cast<float>(x) / fw, static_cast<float>(y) / fh);
                result.uv_max = ImVec2(static_cast<float>(x + w) / fw, static_cast<float>(y + h) / fh);
                result.offset = ImVec2(static_cast<float>(face->glyph->bitmap_left),
                                       -static_cast<float>(face->glyph->bitmap_top));
                result.size = ImVec2(static_cast<float>(w), static_cast<float>(h));
                if (!dirty_) {
                    dirty_top_ = y;
                    dirty_bottom_ = y + h;
                } else {
                    dirty_top_ = std::min(dirty_top_, y);
                    dirty_bottom_ = std::max(dirty_bottom_, y + h);
                }
                dirty_ = true;
            }
        }
    }
    return glyphs_.emplace(key, result).first->second;
}

void GlyphAtlas::upload_texture() {
    if (!dirty_ && texture_) return;
    if (!texture_) {
        GLuint t = 0;
        glGenTextures(1, &t);
        texture_ = t;
        resized_ = true;
    }
    GLint last_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (resized_) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
        resized_ = false;
    } else if (dirty_bottom_ > dirty_top_) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirty_top_, width_, dirty_bottom_ - dirty_top_, GL_RGBA,
                        GL_UNSIGNED_BYTE, pixels_.data() + static_cast<std::size_t>(dirty_top_) * width_);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
    dirty_ = false;
    dirty_top_ = dirty_bottom_ = 0;
}

ImTextureID GlyphAtlas::texture_id() const {
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture_));
}

}  // namespace orvek::gui
