// Our own glyph texture: glyphs rasterised by FreeType at any size into a CPU pixel
// buffer that is uploaded to an OpenGL texture once per frame when it changed.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gui/fonts.h"

namespace orvek::gui {

using FontId = std::uint32_t;

// Where a glyph's bitmap lies in the atlas and how to place it.
struct AtlasGlyph {
    ImVec2 uv_min, uv_max;  // texture coordinates
    ImVec2 offset;          // top left of the bitmap relative to the pen on the baseline, pixels
    ImVec2 size;            // bitmap size in pixels; 0 for blank glyphs
    bool color = false;     // a colour bitmap (emoji): drawn as it is, not in the text colour
};

class GlyphAtlas {
public:
    GlyphAtlas();
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Registers a font under `font`; false when FreeType cannot open the data.
    bool add_font(FontId font, const FontData& data);

    // The glyph of `font` at `pixel_size`, rasterised on first use (sizes are quantised
    // to quarter pixels).
    const AtlasGlyph& glyph(FontId font, std::uint32_t glyph_id, float pixel_size);

    // Texture coordinates of the reserved white texel, for filled rectangles.
    ImVec2 white_uv() const;

    // Creates or updates the OpenGL texture; needs a current GL context.
    void upload_texture();
    ImTextureID texture_id() const;

    int width() const { return width_; }
    int height() const { return height_; }
    bool dirty() const { return dirty_; }
    // RGBA (straight alpha): white with coverage as alpha, or a colour glyph's own colours
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

private:
    struct Face;
    struct Key {
        FontId font;
        std::uint32_t glyph;
        std::uint32_t quarter_pixels;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return (std::size_t{k.font} * 0x9E3779B1u) ^ (std::size_t{k.glyph} << 20) ^ k.quarter_pixels;
        }
    };

    // Finds room for a w x h bitmap (shelf packing); grows the buffer when full.
    ImVec2 allocate(int w, int h, int& x, int& y);
    // Copies w x h pixels (RGBA, `w` per row) into the atlas and fills in `out`.
    void place(const std::uint32_t* rgba, int w, int h, AtlasGlyph& out);
    void grow();

    void* library_ = nullptr; // FT_Library
    std::unordered_map<FontId, std::unique_ptr<Face>> faces_;
    std::unordered_map<Key, AtlasGlyph, KeyHash> glyphs_;
    std::vector<std::uint32_t> pixels_;
    int width_ = 1024, height_ = 256;
    int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
    bool dirty_ = true;
    bool resized_ = true;
    int dirty_top_ = 0, dirty_bottom_ = 0; // rows to upload
    unsigned texture_ = 0;
};

}  // namespace orvek::gui
