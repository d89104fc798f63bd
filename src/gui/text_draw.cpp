// Glyph quads and decoration rectangles of the visible rows.
#include "gui/text_draw.h"

#include <cmath>


namespace orvek::gui {

namespace {
constexpr float ITALIC_SLANT = 0.2f; // horizontal shift per unit of height above the baseline
}

void draw_galley(ImDrawList* dl, ImVec2 pos, const Galley& galley, GlyphAtlas& atlas, float pixels_per_point) {
    ImVec4 clip = dl->_ClipRectStack.Size ? dl->_ClipRectStack.back() : ImVec4(-1e30f, -1e30f, 1e30f, 1e30f);
    dl->PushTextureID(atlas.texture_id());
    ImVec2 white = atlas.white_uv();
    float scale = 1.0f / pixels_per_point;
    galley.for_each_row(clip.y - pos.y, clip.w - pos.y, [&](const RowView& row) {
        float ox = pos.x + row.min.x, oy = pos.y + row.min.y;
        for (const DrawGlyph& g : row.draw_glyphs()) {
            const AtlasGlyph& a = atlas.glyph(g.font, g.glyph_id, g.size * pixels_per_point);
            if (a.size.x <= 0) continue;
            // snap the pen to the pixel grid so the bitmap stays sharp
            float x = std::round((ox + g.x) * pixels_per_point) * scale + a.offset.x * scale;
            float y = std::round((oy + g.y) * pixels_per_point) * scale + a.offset.y * scale;
            float w = a.size.x * scale, h = a.size.y * scale;
            if (x > clip.z || x + w + h < clip.x) continue;
            float top_shift = 0, bottom_shift = 0;
            if (g.italics) {
                float baseline = oy + g.y;
                top_shift = (baseline - y) * ITALIC_SLANT;
                bottom_shift = (baseline - (y + h)) * ITALIC_SLANT;
            }
            dl->PrimReserve(6, 4);
            dl->PrimQuadUV(ImVec2(x + top_shift, y), ImVec2(x + w + top_shift, y),
                           ImVec2(x + w + bottom_shift, y + h), ImVec2(x + bottom_shift, y + h), a.uv_min,
                           ImVec2(a.uv_max.x, a.uv_min.y), a.uv_max, ImVec2(a.uv_min.x, a.uv_max.y),
                           a.color ? (g.color | 0x00FFFFFFu) : g.color); // colour glyphs keep their colours
        }
        for (const DecorationRect& r : row.rects()) {
            dl->PrimReserve(6, 4);
            dl->PrimRectUV(ImVec2(ox + r.min.x, oy + r.min.y), ImVec2(ox + r.max.x, oy + r.max.y), white, white,
                           r.color);
        }
    });
    dl->PopTextureID();
}


}  // namespace orvek::gui
