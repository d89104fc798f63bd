// The damage between two frames: their triangles matched in order with hash tables over
// the part that differs (the common start and end are skipped first), the unmatched
// triangles' pixel bounds merged into row bands. Any order-preserving match is correct;
// a better one only gives smaller rectangles.
#include "gui/frame_damage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace orvek::gui {

namespace {

// Pixels added around a triangle's bounds: the rasteriser's rounding of the projected
// vertices and the fringe of anti-aliased edges (which ImGui draws as triangles of their
// own, but whose projection can land a pixel off the bounds computed here).
constexpr int PAD = 2;
// More rectangles than this are merged: each costs a clear and a pass over the kept
// triangles.
constexpr std::size_t MAX_RECTS = 12;
// Damage over this share of the window draws everything: a stencil-tested pass over
// most of the window costs more than a plain one.
constexpr double FULL_SHARE = 0.6;
// Steps along a chain of triangles with the same key before giving up the search (a
// frame full of identical triangles must not make the match quadratic).
constexpr int MAX_CHAIN = 64;

std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

std::uint64_t vertex_key(const ImDrawVert& v) {
    static_assert(sizeof(ImDrawVert) == 20, "ImDrawVert is two ImVec2 and a 32-bit colour");
    std::uint64_t pos = 0, uv = 0;
    std::memcpy(&pos, &v.pos, sizeof pos);
    std::memcpy(&uv, &v.uv, sizeof uv);
    return mix(mix(mix(pos) ^ uv) ^ v.col);
}

std::uint64_t command_key(const ImDrawCmd& cmd) {
    std::uint64_t clip_a = 0, clip_b = 0;
    std::memcpy(&clip_a, &cmd.ClipRect.x, sizeof clip_a);
    std::memcpy(&clip_b, &cmd.ClipRect.z, sizeof clip_b);
    auto texture = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
    return mix(mix(mix(clip_a) ^ clip_b) ^ texture);
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool overlap(const PixelRect& a, const PixelRect& b) { return !intersect(a, b).empty(); }

// Whole pixels around a coordinate; a coordinate that is not a number counts as 0 (it
// would make the conversion undefined), one far off the screen as a million pixels.
float finite_px(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -1e6f, 1e6f); }
int floor_px(float v) { return static_cast<int>(std::floor(finite_px(v))); }
int ceil_px(float v) { return static_cast<int>(std::ceil(finite_px(v))); }

// From display coordinates to framebuffer pixels, as the back end maps vertices (its
// projection spans the display size over the whole-pixel framebuffer) and clip
// rectangles (times the framebuffer scale).
struct PixelMap {
    ImVec2 origin, vertex_scale, clip_scale;
    PixelRect framebuffer;

    explicit PixelMap(const ImDrawData& data)
        : origin(data.DisplayPos), clip_scale(data.FramebufferScale), framebuffer(framebuffer_of(data)) {
        vertex_scale.x = data.DisplaySize.x > 0 ? static_cast<float>(framebuffer.x1) / data.DisplaySize.x : 0;
        vertex_scale.y = data.DisplaySize.y > 0 ? static_cast<float>(framebuffer.y1) / data.DisplaySize.y : 0;
    }

    // The pixels the scissor of `clip` may let through, with a pixel to spare for the
    // back end's truncation.
    PixelRect clip(const ImVec4& r) const {
        PixelRect p{floor_px((r.x - origin.x) * clip_scale.x) - 1, floor_px((r.y - origin.y) * clip_scale.y) - 1,
                    ceil_px((r.z - origin.x) * clip_scale.x) + 1, ceil_px((r.w - origin.y) * clip_scale.y) + 1};
        return intersect(p, framebuffer);
    }

    PixelRect triangle(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) const {
        float x0 = std::min({a.pos.x, b.pos.x, c.pos.x}), x1 = std::max({a.pos.x, b.pos.x, c.pos.x});
        float y0 = std::min({a.pos.y, b.pos.y, c.pos.y}), y1 = std::max({a.pos.y, b.pos.y, c.pos.y});
        return {floor_px((x0 - origin.x) * vertex_scale.x) - PAD, floor_px((y0 - origin.y) * vertex_scale.y) - PAD,
                ceil_px((x1 - origin.x) * vertex_scale.x) + PAD, ceil_px((y1 - origin.y) * vertex_scale.y) + PAD};
    }
};

// Calls fn(key, bounds, list, command, first index) for every triangle of `data` that may
// draw a pixel, in drawing order.
template <class Fn>
void for_each_triangle(const ImDrawData& data, Fn&& fn) {
    const PixelMap map(data);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const int vertex_count = list->VtxBuffer.Size;
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) continue;
            const PixelRect clip = map.clip(cmd.ClipRect);
            if (clip.empty()) continue;
            const std::uint64_t ckey = command_key(cmd);
            const unsigned end = std::min(cmd.IdxOffset + cmd.ElemCount, static_cast<unsigned>(list->IdxBuffer.Size));
            for (unsigned e = cmd.IdxOffset; e + 3 <= end; e += 3) {
                const ImDrawIdx* idx = list->IdxBuffer.Data + e;
                const unsigned i0 = idx[0] + cmd.VtxOffset, i1 = idx[1] + cmd.VtxOffset, i2 = idx[2] + cmd.VtxOffset;
                if (i0 >= static_cast<unsigned>(vertex_count) || i1 >= static_cast<unsigned>(vertex_count) ||
                    i2 >= static_cast<unsigned>(vertex_count))
                    continue;  // the back end would read outside the list: not ours to judge
                const PixelRect bounds = intersect(map.triangle(vertices[i0], vertices[i1], vertices[i2]), clip);
                if (bounds.empty()) continue;
                std::uint64_t key = mix(ckey ^ vertex_key(vertices[i0]));
                key = mix(key ^ vertex_key(vertices[i1]));
                key = mix(key ^ vertex_key(vertices[i2]));
                fn(key, bounds, n, c, e);
            }
        }
    }
}

bool has_drawing_callback(const ImDrawData& data) {
    for (int n = 0; n < data.CmdListsCount; ++n) {
        for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
            if (cmd.UserCallback && cmd.UserCallback != ImDrawCallback_ResetRenderState) return true;
        }
    }
    return false;
}

// A table from key to the first of `items[begin, end)` with it; same_next links to the
// next with the same key (or -1).
struct KeyIndex {
    std::vector<std::uint64_t>& keys;
    std::vector<std::int32_t>& first;
    std::vector<std::int32_t>& same_next;
    std::size_t mask = 0;
    int begin = 0;

    void build(const std::vector<FrameDamage::Triangle>& items, int from, int to) {
        begin = from;
        std::size_t size = 16;
        while (size < 2 * static_cast<std::size_t>(to - from)) size *= 2;
        mask = size - 1;
        keys.assign(size, 0);
        first.assign(size, -1);
        same_next.assign(static_cast<std::size_t>(to - from), -1);
        for (int i = to - 1; i >= from; --i) {  // backwards: chains run in increasing order
            std::size_t slot = slot_of(items[static_cast<std::size_t>(i)].key);
            if (first[slot] >= 0) same_next[static_cast<std::size_t>(i - begin)] = first[slot];
            keys[slot] = items[static_cast<std::size_t>(i)].key;
            first[slot] = i;
        }
    }

    std::size_t slot_of(std::uint64_t key) const {
        std::size_t slot = static_cast<std::size_t>(key) & mask;
        while (first[slot] >= 0 && keys[slot] != key) slot = (slot + 1) & mask;
        return slot;
    }

    // The first index at or after `from` holding `key`, or -1.
    int find(std::uint64_t key, int from) const {
        int i = first[slot_of(key)];
        for (int steps = 0; i >= 0 && steps < MAX_CHAIN; ++steps) {
            if (i >= from) return i;
            i = same_next[static_cast<std::size_t>(i - begin)];
        }
        return -1;
    }
};

// Row bands: rectangles that share rows become one; then the closest bands are merged
// until a few are left.
std::vector<PixelRect> merge_rects(std::vector<PixelRect> rects) {
    std::sort(rects.begin(), rects.end(), [](const PixelRect& a, const PixelRect& b) { return a.y0 < b.y0; });
    std::vector<PixelRect> bands;
    for (const PixelRect& r : rects) {
        if (!bands.empty() && r.y0 < bands.back().y1) {
            bands.back() = unite(bands.back(), r);
        } else {
            bands.push_back(r);
        }
    }
    while (bands.size() > MAX_RECTS) {
        std::size_t best = 0;
        long long best_cost = -1;
        for (std::size_t i = 0; i + 1 < bands.size(); ++i) {
            long long cost = unite(bands[i], bands[i + 1]).area() - bands[i].area() - bands[i + 1].area();
            if (best_cost < 0 || cost < best_cost) {
                best = i;
                best_cost = cost;
            }
        }
        bands[best] = unite(bands[best], bands[best + 1]);
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    // Sorted and apart in rows, merged only with a neighbour: no two bands overlap.
    return bands;
}

}  // namespace

PixelRect framebuffer_of(const ImDrawData& data) {
    return {0, 0, static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x),
            static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y)};
}

void collect_triangles(const ImDrawData& data, std::vector<FrameDamage::Triangle>& out) {
    out.clear();
    for_each_triangle(data, [&out](std::uint64_t key, const PixelRect& bounds, int, int, unsigned) {
        out.push_back({key, bounds});
    });
}

Damage FrameDamage::update(const ImDrawData* data) {
    Damage full;
    if (!data || has_drawing_callback(*data)) {
        kept_ = false;
        return full;
    }
    collect_triangles(*data, next_);
    const bool comparable = kept_ && display_pos_.x == data->DisplayPos.x && display_pos_.y == data->DisplayPos.y &&
                            display_size_.x == data->DisplaySize.x && display_size_.y == data->DisplaySize.y &&
                            scale_.x == data->FramebufferScale.x && scale_.y == data->FramebufferScale.y;
    display_pos_ = data->DisplayPos;
    display_size_ = data->DisplaySize;
    scale_ = data->FramebufferScale;
    kept_ = true;
    last_.swap(next_);  // last_ is the new frame from here on, next_ the one before
    if (!comparable) return full;

    const std::vector<Triangle>& before = next_;
    const std::vector<Triangle>& now = last_;
    const int nb = static_cast<int>(before.size()), nn = static_cast<int>(now.size());
    int start = 0;
    while (start < nb && start < nn && before[static_cast<std::size_t>(start)].key == now[static_cast<std::size_t>(start)].key) ++start;
    int end_b = nb, end_n = nn;
    while (end_b > start && end_n > start &&
           before[static_cast<std::size_t>(end_b - 1)].key == now[static_cast<std::size_t>(end_n - 1)].key) {
        --end_b;
        --end_n;
    }

    std::vector<PixelRect> changed;
    // Past half of the triangles of both frames changed (a scroll, a new atlas), the
    // match is not worth finishing.
    const std::size_t give_up = static_cast<std::size_t>(nb + nn) / 2;
    auto damaged = [&changed](const Triangle& t) { changed.push_back(t.bounds); };
    if (start < end_b && start < end_n) {
        KeyIndex in_before{table_keys_, table_first_, same_next_};
        in_before.build(before, start, end_b);
        std::vector<std::uint64_t> keys_n;
        std::vector<std::int32_t> first_n, next_n;
        KeyIndex in_now{keys_n, first_n, next_n};
        in_now.build(now, start, end_n);
        int i = start, j = start;
        while (i < end_b && j < end_n) {
            if (changed.size() > give_up) return full;
            const Triangle& b = before[static_cast<std::size_t>(i)];
            const Triangle& n = now[static_cast<std::size_t>(j)];
            if (b.key == n.key) {
                ++i;
                ++j;
                continue;
            }
            const int bi = in_before.find(n.key, i);  // where the new triangle was drawn before
            const int nj = in_now.find(b.key, j);     // where the old triangle is drawn now
            if (bi < 0 && nj < 0) {
                damaged(b);
                damaged(n);
                ++i;
                ++j;
            } else if (nj < 0 || (bi >= 0 && bi - i <= nj - j)) {
                for (; i < bi; ++i) damaged(before[static_cast<std::size_t>(i)]);  // removed
            } else {
                for (; j < nj; ++j) damaged(now[static_cast<std::size_t>(j)]);  // added
            }
        }
        for (; i < end_b; ++i) damaged(before[static_cast<std::size_t>(i)]);
        for (; j < end_n; ++j) damaged(now[static_cast<std::size_t>(j)]);
    } else {
        for (int i = start; i < end_b; ++i) damaged(before[static_cast<std::size_t>(i)]);
        for (int j = start; j < end_n; ++j) damaged(now[static_cast<std::size_t>(j)]);
    }
    if (changed.size() > give_up) return full;

    Damage damage;
    damage.full = false;
    damage.rects = merge_rects(std::move(changed));
    const PixelRect fb = framebuffer_of(*data);
    long long area = 0;
    for (const PixelRect& r : damage.rects) area += r.area();
    if (static_cast<double>(area) > FULL_SHARE * static_cast<double>(fb.area())) return full;
    return damage;
}

bool clip_is_far(const ImDrawData& data, const ImVec4& clip) {
    const float far = 1e6f;
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    for (float v : {(clip.x - off.x) * scale.x, (clip.z - off.x) * scale.x, (clip.y - off.y) * scale.y,
                    (clip.w - off.y) * scale.y}) {
        if (!(std::fabs(v) <= far)) return true;
    }
    return false;
}

PixelRect backend_scissor(const ImDrawData& data, const ImVec4& clip) {
    // As in ImGui_ImplOpenGL3_RenderDrawData: float arithmetic, truncated to int.
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    const int fb_height = framebuffer_of(data).y1;
    const ImVec2 clip_min((clip.x - off.x) * scale.x, (clip.y - off.y) * scale.y);
    const ImVec2 clip_max((clip.z - off.x) * scale.x, (clip.w - off.y) * scale.y);
    if (!(clip_max.x > clip_min.x) || !(clip_max.y > clip_min.y)) return {};
    // Beyond a million pixels the conversion to int is undefined (ImGui makes no such clip
    // rectangle; build() refuses to cut one): taken as the whole framebuffer.
    if (clip_is_far(data, clip)) return framebuffer_of(data);
    const int x = static_cast<int>(clip_min.x), y = static_cast<int>(static_cast<float>(fb_height) - clip_max.y);
    return {x, y, x + static_cast<int>(clip_max.x - clip_min.x), y + static_cast<int>(clip_max.y - clip_min.y)};
}

namespace {

// Floats next to `c`, `RADIUS` steps either way.
constexpr int RADIUS = 6;
std::array<float, 2 * RADIUS + 1> around(float c) {
    std::array<float, 2 * RADIUS + 1> out{};
    out[RADIUS] = c;
    for (int i = 1; i <= RADIUS; ++i) {
        out[static_cast<std::size_t>(RADIUS + i)] = std::nextafter(out[static_cast<std::size_t>(RADIUS + i - 1)], 1e30f);
        out[static_cast<std::size_t>(RADIUS - i)] = std::nextafter(out[static_cast<std::size_t>(RADIUS - i + 1)], -1e30f);
    }
    return out;
}

// Clip coordinates lo, hi for which the back end's arithmetic gives what `fits` wants,
// searched among the floats next to where they would be in exact arithmetic.
template <class Fits>
bool search_axis(float lo_estimate, float hi_estimate, float& lo, float& hi, Fits&& fits) {
    const auto los = around(lo_estimate), his = around(hi_estimate);
    for (float l : los) {
        for (float h : his) {
            if (fits(l, h)) {
                lo = l;
                hi = h;
                return true;
            }
        }
    }
    return false;
}

// The clip rectangle whose scissor is exactly `gl` (from the bottom left).
bool clip_for(const ImDrawData& data, const PixelRect& gl, ImVec4& clip) {
    const int fb_height = framebuffer_of(data).y1;
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    const bool x_found = search_axis(
        static_cast<float>(gl.x0) / scale.x + off.x, static_cast<float>(gl.x1) / scale.x + off.x, clip.x, clip.z,
        [&](float lo, float hi) {
            const float min = (lo - off.x) * scale.x, max = (hi - off.x) * scale.x;
            return max > min && static_cast<int>(min) == gl.x0 && static_cast<int>(max - min) == gl.x1 - gl.x0;
        });
    const bool y_found = x_found && search_axis(
        static_cast<float>(fb_height - gl.y1) / scale.y + off.y, static_cast<float>(fb_height - gl.y0) / scale.y + off.y,
        clip.y, clip.w, [&](float lo, float hi) {
            const float min = (lo - off.y) * scale.y, max = (hi - off.y) * scale.y;
            return max > min && static_cast<int>(static_cast<float>(fb_height) - max) == gl.y0 &&
                   static_cast<int>(max - min) == gl.y1 - gl.y0;
        });
    return y_found && backend_scissor(data, clip) == gl;  // the whole way checked as the back end goes it
}

}  // namespace

DamagedDrawData::~DamagedDrawData() {
    for (ImDrawList* list : lists_) IM_DELETE(list);
}

ImDrawData* DamagedDrawData::build(const ImDrawData& data, const std::vector<PixelRect>& rects) {
    while (lists_.size() < static_cast<std::size_t>(data.CmdListsCount)) lists_.push_back(IM_NEW(ImDrawList)(nullptr));
    kept_ = 0;
    const int fb_height = framebuffer_of(data).y1;
    // The rectangles from the top left, as the triangles' bounds are.
    std::vector<PixelRect> top_left;
    for (const PixelRect& r : rects) top_left.push_back({r.x0, fb_height - r.y1, r.x1, fb_height - r.y0});
    touching_.clear();
    for_each_triangle(data, [&](std::uint64_t, const PixelRect& bounds, int n, int c, unsigned e) {
        for (const PixelRect& r : top_left) {
            if (overlap(bounds, r)) {
                touching_.push_back({n, c, e, bounds});
                return;
            }
        }
    });
    std::size_t from = 0;  // the first kept triangle of list n
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList* source = data.CmdLists[n];
        ImDrawList* to = lists_[static_cast<std::size_t>(n)];
        std::size_t until = from;
        while (until < touching_.size() && touching_[until].list == n) ++until;
        to->VtxBuffer.resize(until > from ? source->VtxBuffer.Size : 0);
        if (until > from) {
            std::memcpy(to->VtxBuffer.Data, source->VtxBuffer.Data, static_cast<std::size_t>(source->VtxBuffer.Size) * sizeof(ImDrawVert));
        }
        to->IdxBuffer.resize(0);
        to->CmdBuffer.resize(0);
        // Callbacks are left out: damage is only ever partial without callbacks that draw.
        for (std::size_t ri = 0; ri < rects.size(); ++ri) {
            int open = -1;  // the command being copied, -1 none
            bool skipped = false;  // the open command's scissor misses the rectangle
            for (std::size_t k = from; k < until; ++k) {
                const Kept& t = touching_[k];
                if (!overlap(t.bounds, top_left[ri])) continue;
                if (t.command != open) {
                    open = t.command;
                    ImDrawCmd cmd = source->CmdBuffer[t.command];
                    if (clip_is_far(data, cmd.ClipRect)) return nullptr;  // draw everything
                    const PixelRect cut = intersect(backend_scissor(data, cmd.ClipRect), rects[ri]);
                    skipped = cut.empty();
                    if (skipped) continue;
                    if (!clip_for(data, cut, cmd.ClipRect)) return nullptr;
                    cmd.IdxOffset = static_cast<unsigned>(to->IdxBuffer.Size);
                    cmd.ElemCount = 0;
                    to->CmdBuffer.push_back(cmd);
                }
                if (skipped) continue;
                const ImDrawIdx* idx = source->IdxBuffer.Data + t.first_index;
                to->IdxBuffer.push_back(idx[0]);
                to->IdxBuffer.push_back(idx[1]);
                to->IdxBuffer.push_back(idx[2]);
                to->CmdBuffer.back().ElemCount += 3;
                ++kept_;
            }
        }
        from = until;
    }
    data_.Clear();
    data_.Valid = true;
    data_.CmdLists = lists_.data();
    data_.CmdListsCount = data.CmdListsCount;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        data_.TotalVtxCount += lists_[static_cast<std::size_t>(n)]->VtxBuffer.Size;
        data_.TotalIdxCount += lists_[static_cast<std::size_t>(n)]->IdxBuffer.Size;
    }
    data_.DisplayPos = data.DisplayPos;
    data_.DisplaySize = data.DisplaySize;
    data_.FramebufferScale = data.FramebufferScale;
    return &data_;
}

}  // namespace orvek::gui
