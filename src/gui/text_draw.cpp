// Glyph quads and decoration rectangles of the visible rows.
#include "gui/text_draw.h"

#include <algorithm>
#include <cmath>
#include <tuple>


namespace orvek::gui {

namespace {
// A glyph's top 10 points above the baseline moves 2 points right; parts below the baseline move
// left.
constexpr float ITALIC_SLANT = 0.2f; // horizontal shift per unit of height above the baseline

// `pixels_per_point`, or the current ImGui window's when it is 0.
float current_scale(float pixels_per_point) {
    // A positive argument wins. Otherwise the framebuffer scale is used, falling back to 1 when
    // there is no ImGui context or the scale is not positive.
    if (pixels_per_point > 0) return pixels_per_point;
    float scale = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    return scale > 0 ? scale : 1.0f;
}
}  // namespace

void draw_galley(ImDrawList* dl, ImVec2 pos, const Galley& galley, GlyphAtlas& atlas, float pixels_per_point) {
    // The clip rectangle as (min x, min y, max x, max y), or an effectively unbounded one when
    // nothing is pushed.
    ImVec4 clip = dl->_ClipRectStack.Size ? dl->_ClipRectStack.back() : ImVec4(-1e30f, -1e30f, 1e30f, 1e30f);
    // Glyphs and decoration rectangles share the atlas texture, so it is pushed once here and
    // popped after every row.
    dl->PushTextureID(atlas.texture_id());
    ImVec2 white = atlas.white_uv();
    pixels_per_point = current_scale(pixels_per_point);
    float scale = 1.0f / pixels_per_point;
    // The visible band is given in galley coordinates, so the clip's top and bottom are shifted by
    // pos.y.
    galley.for_each_row(clip.y - pos.y, clip.w - pos.y, [&](const RowView& row) {
        float ox = pos.x + row.min.x, oy = pos.y + row.min.y;
        for (const DrawGlyph& g : row.draw_glyphs()) {
            // Bitmaps are rasterised in pixels: 12 points on a 2x screen asks for 24. Offsets and
            // sizes are then divided back into points.
            const AtlasGlyph& a = atlas.glyph(g.font, g.glyph_id, g.size * pixels_per_point);
            // Glyphs with an empty bitmap, such as spaces, give no quad.
            if (a.size.x <= 0) continue;
            // snap the pen to the pixel grid so the bitmap stays sharp
            float x = std::round((ox + g.x) * pixels_per_point) * scale + a.offset.x * scale;
            float y = std::round((oy + g.y) * pixels_per_point) * scale + a.offset.y * scale;
            float w = a.size.x * scale, h = a.size.y * scale;
            // Horizontal culling; the extra h leaves room for the italic shift.
            if (x > clip.z || x + w + h < clip.x) continue;
            float top_shift = 0, bottom_shift = 0;
            if (g.italics) {
                float baseline = oy + g.y;
                top_shift = (baseline - y) * ITALIC_SLANT;
                bottom_shift = (baseline - (y + h)) * ITALIC_SLANT;
            }
            // ImGui's Prim calls need their 6 indices and 4 vertices reserved first.
            dl->PrimReserve(6, 4);
            dl->PrimQuadUV(ImVec2(x + top_shift, y), ImVec2(x + w + top_shift, y),
                           ImVec2(x + w + bottom_shift, y + h), ImVec2(x + bottom_shift, y + h), a.uv_min,
                           ImVec2(a.uv_max.x, a.uv_min.y), a.uv_max, ImVec2(a.uv_min.x, a.uv_max.y),
                           a.color ? (g.color | 0x00FFFFFFu) : g.color); // colour glyphs keep their colours
        }
        for (const DecorationRect& r : row.rects()) {
            dl->PrimReserve(6, 4);
            // Both UVs are the white texel, so the rectangle is solid r.color.
            dl->PrimRectUV(ImVec2(ox + r.min.x, oy + r.min.y), ImVec2(ox + r.max.x, oy + r.max.y), white, white,
                           r.color);
        }
    });
    dl->PopTextureID();
}


// Unions the galley box with every row's glyph bitmaps, not only the visible ones, in unsnapped
// points.
std::pair<ImVec2, ImVec2> drawn_bounds(const Galley& galley, GlyphAtlas& atlas, float pixels_per_point) {
    pixels_per_point = current_scale(pixels_per_point);
    ImVec2 size = galley.size();
    ImVec2 min(0, 0), max(size.x, size.y);
    for (std::size_t r = 0; r < galley.row_count(); ++r) {
        RowView row = galley.row(r);
        for (const DrawGlyph& g : row.draw_glyphs()) {
            const AtlasGlyph& a = atlas.glyph(g.font, g.glyph_id, g.size * pixels_per_point);
            if (a.size.x <= 0) continue;
            float x = row.min.x + g.x + a.offset.x / pixels_per_point;
            float y = row.min.y + g.y + a.offset.y / pixels_per_point;
            min = ImVec2(std::min(min.x, x), std::min(min.y, y));
            max = ImVec2(std::max(max.x, x + a.size.x / pixels_per_point),
                         std::max(max.y, y + a.size.y / pixels_per_point));
        }
    }
    return {min, max};
}

void draw_in_cell(ImDrawList* draw_list, ImVec2 min, ImVec2 max, const std::string& text, TextFormat format,
                  TextSystem& text_system) {
    GlyphAtlas* atlas = text_system.atlas();
    // Without an atlas nothing is drawn.
    if (!atlas) return;
    // The lambda reads format by reference, so a second call lays out at the shrunken size.
    auto lay_out = [&] {
        LayoutJob job;
        job.append(text, format);
        return text_system.layout(std::move(job));
    };
    std::shared_ptr<const Galley> galley = lay_out();
    auto [low, high] = drawn_bounds(*galley, *atlas);
    // a little room to the cell's edges, so that neighbours never touch
    constexpr float FILL = 0.92f;
    float room_x = (max.x - min.x) * FILL, room_y = (max.y - min.y) * FILL;
    // For example, a 50x40 cell gives room 46x36.8; ink 92x20 gives fit min(0.5, 1.84) = 0.5. The
    // max with 1 keeps empty text from dividing by zero.
    float fit = std::min(room_x / std::max(high.x - low.x, 1.0f), room_y / std::max(high.y - low.y, 1.0f));
    // Text is only ever shrunk, never enlarged.
    if (fit < 1.0f) {
        format.size *= fit;
        if (format.line_height) *format.line_height *= fit;
        galley = lay_out();
        // Bounds are measured again from the new layout rather than scaled.
        std::tie(low, high) = drawn_bounds(*galley, *atlas);
    }
    // Puts the ink's centre on the cell's: cell x 0..50 with ink 2..42 gives at = 3, so the ink
    // lies at 5..45.
    ImVec2 at(std::round((min.x + max.x - low.x - high.x) * 0.5f), std::round((min.y + max.y - low.y - high.y) * 0.5f));
    draw_galley(draw_list, at, *galley, *atlas);
}

}  // namespace orvek::gui
