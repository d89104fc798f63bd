// The damage between frames: hand-made draw data (quads as ImGui draws glyphs and
// rectangles), checked against the pixels a simple rasteriser gives for both frames.
#include "gui/frame_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orvek::gui {
namespace {

// A filled rectangle in display coordinates, drawn as two triangles.
struct Quad {
    // The corners are in points. pixels() treats the area as half-open, from x0 up to but not
    // including x1, and likewise for y.
    float x0, y0, x1, y1;
    ImU32 col = 0xff000000;
    // add() passes this number to ImGui as the command's texture id. pixels() XORs it, shifted
    // left by 4, into the colour, so a quad moved onto another texture changes its pixels even
    // when its colour stays the same.
    int texture = 1;
    // This default clip is wider than any display size the tests use, so it never cuts a quad.
    ImVec4 clip{0, 0, 10000, 10000};
};

// One list per element of `lists`, each quad a command of its own when its texture or
// clip differs from the one before (as ImGui merges them).
class Frame {
public:
    // Builds one ImDrawList per inner vector. It keeps the quads themselves in quads_, because
    // pixels() rasterises from the quads and not from the draw lists.
    Frame(std::vector<std::vector<Quad>> lists, ImVec2 size = {200, 100}, float scale = 1)
        : quads_(std::move(lists)) {
        for (const auto& quads : quads_) {
            auto* list = new ImDrawList(nullptr);
            for (const Quad& q : quads) add(*list, q);
            lists_.push_back(list);
        }
        // data_ points straight into lists_, so lists_ must not grow or be reallocated after this
        // point.
        data_.Valid = true;
        data_.CmdLists = lists_.data();
        data_.CmdListsCount = static_cast<int>(lists_.size());
        data_.DisplaySize = size;
        data_.FramebufferScale = ImVec2(scale, scale);
    }
    // A copy would share the raw list pointers in lists_ and delete each of them twice. Deleting
    // the copy constructor also removes the implicit move, so tests hold Frames through
    // unique_ptr.
    Frame(const Frame&) = delete;
    ~Frame() {
        for (ImDrawList* l : lists_) delete l;
    }
    ImDrawData* data() { return &data_; }
    // There is no bounds check, so n must be below the number of lists passed to the constructor.
    ImDrawList& list(int n) { return *lists_[static_cast<std::size_t>(n)]; }

    // The frame's pixels: each pixel takes the colour of the last quad whose area holds
    // its centre (inside its clip rectangle), else 0.
    std::vector<ImU32> pixels() const {
        // The buffer uses fb.x1 as the row width and fb.y1 as the row count, so it takes the
        // framebuffer to start at 0,0.
        const PixelRect fb = framebuffer_of(data_);
        // Only the x scale is read. The constructor always sets both scales to the same value.
        const float s = data_.FramebufferScale.x;
        std::vector<ImU32> out(static_cast<std::size_t>(fb.x1) * fb.y1, 0);
        for (const auto& quads : quads_) {
            for (const Quad& q : quads) {
                // The quad is cut to its clip rectangle in points before it is scaled.
                const float x0 = std::max(q.x0, q.clip.x), x1 = std::min(q.x1, q.clip.z);
                const float y0 = std::max(q.y0, q.clip.y), y1 = std::min(q.y1, q.clip.w);
                // The pixel range is widened by one pixel before and two after the truncated
                // scaled edges, then clamped to the framebuffer, and the centre test below decides
                // each pixel. For example, x 1..5 at scale 1.5 tries pixels 0..8. The centre of
                // pixel 1 is 1.5/1.5 = 1.0, which is inside, and the centre of pixel 7 is 7.5/1.5
                // = 5.0, which is outside, so pixels 1..6 are filled.
                for (int y = std::max(0, static_cast<int>(y0 * s) - 1); y < std::min(fb.y1, static_cast<int>(y1 * s) + 2); ++y) {
                    for (int x = std::max(0, static_cast<int>(x0 * s) - 1); x < std::min(fb.x1, static_cast<int>(x1 * s) + 2); ++x) {
                        const float cx = (static_cast<float>(x) + 0.5f) / s, cy = (static_cast<float>(y) + 0.5f) / s;
                        // A later quad overwrites an earlier one. The order of drawing therefore
                        // shows in the pixels, which the random test relies on.
                        if (cx >= x0 && cx < x1 && cy >= y0 && cy < y1)
                            out[static_cast<std::size_t>(y) * fb.x1 + x] = q.col ^ (static_cast<ImU32>(q.texture) << 4);
                    }
                }
            }
        }
        return out;
    }

private:
    // This merges quads the way ImGui does. A new command starts only when the list is empty or
    // when the texture or the clip differs from the last command. The clip is compared byte by
    // byte.
    static void add(ImDrawList& list, const Quad& q) {
        // The small integer is turned into a pointer-sized id, so textures 1 and 2 give distinct
        // ids.
        auto texture = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(q.texture));
        if (list.CmdBuffer.empty() || list.CmdBuffer.back().TextureId != texture ||
            std::memcmp(&list.CmdBuffer.back().ClipRect, &q.clip, sizeof q.clip) != 0) {
            ImDrawCmd cmd;
            cmd.ClipRect = q.clip;
            cmd.TextureId = texture;
            // IdxOffset records where this command's indices begin in the list's shared index
            // buffer.
            cmd.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
            list.CmdBuffer.push_back(cmd);
        }
        // Indices are relative to the first of the four vertices this quad adds.
        const auto base = static_cast<ImDrawIdx>(list.VtxBuffer.Size);
        // The corners go top left, top right, bottom right, bottom left. The indices 0,1,2 and
        // 0,2,3 then form two triangles that share the 0–2 diagonal.
        const ImVec2 corners[4] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
        for (const ImVec2& c : corners) list.VtxBuffer.push_back(ImDrawVert{c, ImVec2(0, 0), q.col});
        for (int i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(static_cast<ImDrawIdx>(base + i));
        // Each quad adds its 6 indices to whichever command it joined, whether that command is new
        // or merged.
        list.CmdBuffer.back().ElemCount += 6;
    }

    // This is the source of truth for pixels(), kept alongside the draw lists built from it.
    std::vector<std::vector<Quad>> quads_;
    // These lists are owned by this Frame and deleted in the destructor.
    std::vector<ImDrawList*> lists_;
    ImDrawData data_;
};

// A row of glyph-like quads, 6 x 10 points each, starting at x with the given text: a
// letter is a quad, a space none.
std::vector<Quad> row(float x, float y, const std::string& text) {
    // Each character takes a 6-point cell, and its glyph is the 4 x 8 point quad inset by 1 within
    // the cell. For example, "s", the third letter of "Erste" at x 0, covers 13..17 by 1..9. The
    // colour is opaque black plus the character code, so a different letter in the same place
    // changes the pixels.
    std::vector<Quad> quads;
    for (char c : text) {
        if (c != ' ') quads.push_back({x + 1, y + 1, x + 5, y + 9, 0xff000000u + static_cast<ImU32>(c)});
        x += 6;
    }
    return quads;
}

// Edges are half-open, so inner may reach the same x1 and y1 as outer.
bool inside(const PixelRect& outer, const PixelRect& inner) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// Full damage covers every pixel. Otherwise the pixel must fall in some rectangle, using half-open
// bounds.
bool covered(const Damage& d, int x, int y) {
    if (d.full) return true;
    for (const PixelRect& r : d.rects) {
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    }
    return false;
}

// Every pixel that differs between the frames lies in the damage, and the rectangles lie
// in the framebuffer without overlapping.
::testing::AssertionResult damage_covers_changes(const Damage& d, const Frame& before, const Frame& after,
                                                 const PixelRect& fb) {
    // Both buffers are indexed with fb from the caller, so the two frames must share one
    // framebuffer size.
    const std::vector<ImU32> a = before.pixels(), b = after.pixels();
    for (int y = 0; y < fb.y1; ++y) {
        for (int x = 0; x < fb.x1; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * fb.x1 + x;
            if (a[i] != b[i] && !covered(d, x, y))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " changed outside the damage";
        }
    }
    // Every rectangle is checked against the framebuffer, and each pair is checked for overlap
    // once. Two rectangles that only share an edge give an intersection of zero width.
    for (std::size_t i = 0; i < d.rects.size(); ++i) {
        if (!inside(fb, d.rects[i])) return ::testing::AssertionFailure() << "rectangle " << i << " leaves the framebuffer";
        for (std::size_t j = i + 1; j < d.rects.size(); ++j) {
            PixelRect both{std::max(d.rects[i].x0, d.rects[j].x0), std::max(d.rects[i].y0, d.rects[j].y0),
                           std::min(d.rects[i].x1, d.rects[j].x1), std::min(d.rects[i].y1, d.rects[j].y1)};
            if (!both.empty()) return ::testing::AssertionFailure() << "rectangles " << i << " and " << j << " overlap";
        }
    }
    return ::testing::AssertionSuccess();
}

// Summing the areas gives the true damaged pixel count only because damage_covers_changes rejects
// overlapping rectangles.
long long damaged_area(const Damage& d, const PixelRect& fb) {
    if (d.full) return fb.area();
    long long area = 0;
    for (const PixelRect& r : d.rects) area += r.area();
    return area;
}

TEST(FrameDamage, DamageIsWhatChangedAndNoMore) {
    struct Case {
        const char* name;
        std::vector<std::vector<Quad>> before, after;
        float scale;
        bool full;
        PixelRect must_cover;      // the changed quads' pixels (in framebuffer pixels)
        long long max_area;        // damage at most this many pixels (when not full)
    };
    // The first row, "Erste Zeile", sits at y 0. The second row sits 20 points lower, so the two
    // rows never share a pixel.
    const std::vector<Quad> text = row(0, 0, "Erste Zeile");
    std::vector<Quad> text2 = row(0, 20, "Zweite Zeile");
    std::vector<Quad> page = text;
    page.insert(page.end(), text2.begin(), text2.end());
    std::vector<Quad> page_glyph = page;
    page_glyph[2].col = 0xff0000ffu;  // one glyph in another colour: "s" of the first row
    // An "n" is typed at index 11, so its glyph covers 67..71 by 1..9. No other quad changes.
    std::vector<Quad> page_typed = row(0, 0, "Erste Zeilen");
    page_typed.insert(page_typed.end(), text2.begin(), text2.end());
    // From index 2 onward every cell changes, from the "x" to the final "e" in cell 11, so the
    // change spans x 13..71.
    std::vector<Quad> page_inserted = row(0, 0, "Erxste Zeile");  // a letter in the middle
    page_inserted.insert(page_inserted.end(), text2.begin(), text2.end());
    std::vector<Quad> retextured = page;
    for (Quad& q : retextured) q.texture = 2;  // the atlas made anew
    // The popup sits in its own list, below and to the right of the text rows (which end at y 29),
    // so opening or closing it changes only its own 80 x 50 points.
    const Quad popup{100, 40, 180, 90, 0xffeeeeeeu};
    // At 1.5x, the glyph's 13..17 by 1..9 points scale to 19.5..25.5 by 1.5..13.5. Rounded
    // outwards that is {19, 1, 26, 14}. At 2x it is {26, 2, 34, 18}.
    const Case cases[] = {
        {"unchanged frame", {page}, {page}, 1, false, {}, 0},
        {"one glyph changes colour", {page}, {page_glyph}, 1, false, {13, 1, 17, 9}, 12 * 14},
        {"a letter typed at the end of a row", {page}, {page_typed}, 1, false, {67, 1, 71, 9}, 12 * 14},
        {"a letter typed in the middle of a row: the rest of it moves",
         {page},
         {page_inserted},
         1,
         false,
         {13, 1, 71, 9},
         70 * 14},
        {"a popup list closed: its old bounds", {page, {popup}}, {page}, 1, false, {100, 40, 180, 90}, 86 * 56},
        {"a popup list opened", {page}, {page, {popup}}, 1, false, {100, 40, 180, 90}, 86 * 56},
        {"every glyph on a new texture", {page}, {retextured}, 1, true, {}, 0},
        {"one glyph at 1.5x: rounded outwards", {page}, {page_glyph}, 1.5f, false, {19, 1, 26, 14}, 14 * 19},
        {"one glyph at 2x", {page}, {page_glyph}, 2, false, {26, 2, 34, 18}, 14 * 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both frames share the size and the scale, so the damage can only come from the quads.
        Frame before(c.before, {200, 100}, c.scale), after(c.after, {200, 100}, c.scale);
        FrameDamage damage;
        // A new FrameDamage has nothing to compare its first frame with, so the first frame must
        // be full.
        EXPECT_TRUE(damage.update(before.data()).full);  // the first frame
        Damage d = damage.update(after.data());
        const PixelRect fb = framebuffer_of(*after.data());
        EXPECT_EQ(d.full, c.full);
        EXPECT_TRUE(damage_covers_changes(d, before, after, fb));
        // Full damage covers everything, so rectangles and area bounds are not checked.
        if (c.full) continue;
        // An empty must_cover marks the unchanged frame, for which no rectangle at all may come
        // out.
        if (!c.must_cover.empty()) {
            bool held = false;
            // The changed region must lie within a single rectangle, not be split across several.
            for (const PixelRect& r : d.rects) held = held || inside(r, c.must_cover);
            EXPECT_TRUE(held) << "no rectangle holds the changed pixels";
        } else {
            EXPECT_TRUE(d.rects.empty());
        }
        EXPECT_LE(damaged_area(d, fb), c.max_area);
    }
}

TEST(FrameDamage, DrawsEverythingWhenThePixelsCannotBeCompared) {
    const std::vector<Quad> page = row(0, 0, "Zeile");
    struct Case {
        const char* name;
        ImVec2 size;
        float scale;
        bool forget;
        bool callback;
    };
    const Case cases[] = {
        {"window resized", {201, 100}, 1, false, false},
        {"display scale changed", {200, 100}, 2, false, false},
        {"pixels lost (exposed)", {200, 100}, 1, true, false},
        {"a callback draws what the draw data does not show", {200, 100}, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first frame is always 200 x 100 at scale 1. Only the second frame varies in size or
        // scale.
        Frame before({page}), after({page}, c.size, c.scale);
        if (c.callback) {
            ImDrawCmd cmd;
            // This is a non-null callback that does nothing. Its command has no triangles, so what
            // it would draw cannot be seen by comparing draw data.
            cmd.UserCallback = [](const ImDrawList*, const ImDrawCmd*) {};
            after.list(0).CmdBuffer.push_back(cmd);
        }
        FrameDamage damage;
        damage.update(before.data());
        // forget() is called between the two updates, so the second update has no kept frame to
        // compare with.
        if (c.forget) damage.forget();
        EXPECT_TRUE(damage.update(after.data()).full);
    }
}

// Random edits of a page of rows (letters typed, removed, recoloured, rows moved, a
// popup over the text, quads drawn in another order): every changed pixel is damaged.
TEST(FrameDamage, RandomEditsLeaveNoChangedPixelUndamaged) {
    // The seed is fixed and printed in the trace, so a failing step can be replayed exactly.
    const unsigned seed = 20261214;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // The non-ASCII letters are several UTF-8 bytes each. row() makes one quad per byte, so these
    // letters add more cells.
    std::vector<std::string> rows = {"Der Text steht", "hier in einer", "Zeile mit Wörtern", "wie Größe und",
                                     "Straße."};
    // The rows start at 4,4 and are 12 points apart. order_swap decides which of the two
    // overlapping quads is drawn last.
    auto page_of = [](const std::vector<std::string>& lines, int order_swap) {
        std::vector<Quad> quads;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto r = row(4, 4 + 12 * static_cast<float>(i), lines[i]);
            quads.insert(quads.end(), r.begin(), r.end());
        }
        // Two overlapping quads whose order changes while neither moves.
        Quad a{20, 70, 60, 90, 0xff00ff00u}, b{40, 75, 80, 95, 0xffff0000u};
        // The quads overlap in 40..60 by 75..90. Swapping them changes only which colour wins
        // there, because pixels() keeps the last quad.
        if (order_swap) std::swap(a, b);
        quads.push_back(a);
        quads.push_back(b);
        return quads;
    };
    // This state, like the rows, carries over from one scale to the next.
    int swapped = 0;
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        FrameDamage damage;
        // Each scale starts a fresh FrameDamage, and its first update only sets the baseline.
        auto old = std::make_unique<Frame>(std::vector<std::vector<Quad>>{page_of(rows, swapped)}, ImVec2{160, 100}, scale);
        damage.update(old->data());
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("scale " + std::to_string(scale) + ", step " + std::to_string(step));
            // Case 2 below swaps the contents of rows, not their slots, so this reference stays
            // valid.
            std::string& line = rows[rng() % rows.size()];
            // at ranges from 0 to the line length, so it can also point just past the end for an
            // insert.
            std::size_t at = line.empty() ? 0 : rng() % (line.size() + 1);
            bool popup = false;
            switch (rng() % 6) {
                case 0: line.insert(at, 1, static_cast<char>('a' + rng() % 26)); break;
                // Erasing at the end position is clamped to the last character.
                case 1: if (!line.empty()) line.erase(std::min(at, line.size() - 1), 1); break;
                case 2: std::swap(rows[0], rows[rng() % rows.size()]); break;
                case 3: swapped ^= 1; break;
                case 4: popup = true; break;
                case 5: break;  // nothing changes
            }
            std::vector<std::vector<Quad>> lists{page_of(rows, swapped)};
            // The popup is present only for this step. The next step's frame drops it, which also
            // tests a popup closing.
            if (popup) lists.push_back({Quad{30, 20, 120, 60, 0xffdddddd}});
            auto now = std::make_unique<Frame>(lists, ImVec2{160, 100}, scale);
            Damage d = damage.update(now->data());
            // ASSERT stops at the first failing step, so the trace names that step.
            ASSERT_TRUE(damage_covers_changes(d, *old, *now, framebuffer_of(*now->data())));
            // Frame cannot be copied or moved, so frames are passed along by swapping the owning
            // pointers.
            old = std::move(now);
        }
    }
}

TEST(DamagedDrawData, DrawsInEachRectangleOnlyTheTrianglesTouchingIt) {
    // There are two lists: "ab" at y 0 and "cd" at y 50. The quad for "b" covers x 7..11 and y
    // 1..9.
    Frame frame({row(0, 0, "ab"), row(0, 50, "cd")});
    DamagedDrawData damaged;
    // Around "b" of the first row (from the bottom left of the 200 x 100 framebuffer):
    // its two triangles, nothing of "a" (1..5) or of the second row.
    const PixelRect around_b{9, 96, 12, 100};
    ImDrawData* out = damaged.build(*frame.data(), {around_b});
    ASSERT_NE(out, nullptr);
    // The second list is kept but is empty, so the output still has one entry per input list.
    ASSERT_EQ(out->CmdListsCount, 2);
    EXPECT_EQ(damaged.kept_triangles(), 2u);
    const ImDrawList& kept = *out->CmdLists[0];
    ASSERT_EQ(kept.CmdBuffer.Size, 1);
    EXPECT_EQ(kept.CmdBuffer[0].ElemCount, 6u);
    // The command's scissor is exactly the damage rectangle.
    EXPECT_EQ(backend_scissor(*out, kept.CmdBuffer[0].ClipRect), around_b);
    // 7 is the left edge of "b", so no vertex of "a" is drawn.
    for (int i = 0; i < kept.IdxBuffer.Size; ++i) EXPECT_GE(kept.VtxBuffer[kept.IdxBuffer[i]].pos.x, 7.0f);
    EXPECT_EQ(out->CmdLists[1]->CmdBuffer.Size, 0);
    // Two triangles give 6 indices in total.
    EXPECT_EQ(out->TotalIdxCount, 6);
    EXPECT_EQ(out->DisplaySize.x, frame.data()->DisplaySize.x);
    // Two rectangles over both rows: each list drawn once per rectangle it touches, the
    // rectangles one after the other.
    out = damaged.build(*frame.data(), {PixelRect{0, 90, 200, 100}, PixelRect{0, 0, 200, 60}});
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(damaged.kept_triangles(), 8u);
    ASSERT_EQ(out->CmdLists[0]->CmdBuffer.Size, 1);
    ASSERT_EQ(out->CmdLists[1]->CmdBuffer.Size, 1);
    EXPECT_EQ(backend_scissor(*out, out->CmdLists[0]->CmdBuffer[0].ClipRect), (PixelRect{0, 90, 200, 100}));
    EXPECT_EQ(backend_scissor(*out, out->CmdLists[1]->CmdBuffer[0].ClipRect), (PixelRect{0, 0, 200, 60}));
}

TEST(DamagedDrawData, ClipRectanglesTooFarToCutDrawEverything) {
    struct Case {
        const char* name;
        ImVec4 clip;
        bool cut;
    };
    const Case cases[] = {
        {"ImGui's full-screen clip", ImVec4(-8192, -8192, 8192, 8192), true},
        {"beyond a million pixels", ImVec4(-1e7f, 0, 100, 100), false},
        {"not a number", ImVec4(0, 0, std::nanf(""), 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quad covers 1..50 by 1..50. Its clip is the only thing that varies between cases.
        Quad q{1, 1, 50, 50};
        q.clip = c.clip;
        Frame frame({{q}});
        DamagedDrawData damaged;
        // A rectangle over the quad, from the bottom left of the 200 x 100 framebuffer.
        EXPECT_EQ(damaged.build(*frame.data(), {PixelRect{0, 60, 10, 100}}) != nullptr, c.cut);
    }
}

// The back end truncates its scissor from floats: at 1.25x, 1.5x, 1.75x, 2x and 3x, with
// clip rectangles at fractions of a point and the display away from the origin, a
// command's scissor within a rectangle is exactly its full scissor cut to the rectangle.
TEST(DamagedDrawData, CutScissorsAreExactAtEveryScale) {
    const unsigned seed = 34;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // This gives a multiple of a quarter point in [0, max).
    auto coordinate = [&rng](float max) { return static_cast<float>(rng() % static_cast<unsigned>(max * 4)) / 4.0f; };
    for (float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f}) {
        // The second origin is fractional, so the display position moves the scissor by a part of
        // a pixel.
        for (ImVec2 origin : {ImVec2(0, 0), ImVec2(1200.5f, 37.25f)}) {
            SCOPED_TRACE("scale " + std::to_string(scale) + ", origin " + std::to_string(origin.x));
            for (int trial = 0; trial < 200; ++trial) {
                // The quad covers almost the whole display, so the scissor comes from the clip and
                // not from the quad.
                Quad q{origin.x + 1, origin.y + 1, origin.x + 599, origin.y + 399};
                // The left and top of the clip lie in the first half of the display and the right
                // and bottom in the second, so the clip is never inverted.
                q.clip = ImVec4(origin.x + coordinate(300), origin.y + coordinate(200), origin.x + 300 + coordinate(300),
                                origin.y + 200 + coordinate(200));
                Frame frame({{q}}, {600, 400}, scale);
                // DisplayPos is set after construction, and build() and backend_scissor both read
                // it from data_.
                frame.data()->DisplayPos = origin;
                const PixelRect fb = framebuffer_of(*frame.data());
                // x0 is at most fb.x1 - 2, and x1 ranges from x0 + 1 to fb.x1. The rectangle is
                // therefore never empty and stays inside the framebuffer.
                int x0 = static_cast<int>(rng() % static_cast<unsigned>(fb.x1 - 1));
                int y0 = static_cast<int>(rng() % static_cast<unsigned>(fb.y1 - 1));
                PixelRect rect{x0, y0, x0 + 1 + static_cast<int>(rng() % static_cast<unsigned>(fb.x1 - x0)),
                               y0 + 1 + static_cast<int>(rng() % static_cast<unsigned>(fb.y1 - y0))};
                DamagedDrawData damaged;
                ImDrawData* out = damaged.build(*frame.data(), {rect});
                ASSERT_NE(out, nullptr);
                // The expected result is the scissor the back end gives for the uncut frame,
                // intersected with the rectangle.
                const PixelRect full = backend_scissor(*frame.data(), q.clip);
                const PixelRect want{std::max(full.x0, rect.x0), std::max(full.y0, rect.y0), std::min(full.x1, rect.x1),
                                     std::min(full.y1, rect.y1)};
                const ImDrawList& list = *out->CmdLists[0];
                // When the clip misses the rectangle, the command must be dropped entirely, not
                // kept with an empty scissor.
                if (want.empty()) {
                    EXPECT_EQ(list.CmdBuffer.Size, 0);
                    continue;
                }
                ASSERT_EQ(list.CmdBuffer.Size, 1);
                EXPECT_EQ(backend_scissor(*out, list.CmdBuffer[0].ClipRect), want);
            }
        }
    }
}

}  // namespace
}  // namespace orvek::gui
