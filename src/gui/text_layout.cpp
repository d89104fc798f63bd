// Paragraph layout (shaping, caret stops, row breaking) and the lazily laid-out galley.
#include "gui/text_layout.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <utility>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "document/unicode.h"

namespace orvek::gui {

// ---------------------------------------------------------------------------------------
// Hashing

std::uint64_t hash_bytes(const void* data, std::size_t size, std::uint64_t seed) {
    constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t h = seed ^ (size * K);
    while (size >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        h = (h ^ chunk) * K;
        h ^= h >> 29;
        p += 8;
        size -= 8;
    }
    std::uint64_t tail = 0;
    if (size > 0) std::memcpy(&tail, p, size);  // p may be null for empty data
    h = (h ^ tail ^ (std::uint64_t{size} << 56)) * K;
    h ^= h >> 32;
    return h;
}

namespace {

template <class T>
std::uint64_t mix(std::uint64_t seed, const T& value) {
    return hash_bytes(&value, sizeof value, seed);
}

}  // namespace

std::uint64_t hash_format(const TextFormat& f, std::uint64_t seed) {
    std::string key = f.family.key();
    std::uint64_t h = hash_bytes(key.data(), key.size(), seed);
    h = mix(h, f.size);
    h = mix(h, f.italics);
    h = mix(h, f.underline.width);
    h = mix(h, f.underline.color);
    h = mix(h, f.strikethrough.width);
    h = mix(h, f.strikethrough.color);
    h = mix(h, f.valign);
    h = mix(h, f.color);
    h = mix(h, f.line_height.value_or(-1.0f));
    return h;
}

void LayoutJob::append(std::string_view more, const TextFormat& format) {
    std::size_t start = text.size();
    text.append(more);
    sections.push_back(LayoutSection{start, text.size(), format});
}

std::uint64_t LayoutJob::hash() const {
    std::uint64_t h = hash_bytes(text.data(), text.size(), 0x51);
    for (const LayoutSection& s : sections) {
        h = mix(h, s.byte_start);
        h = mix(h, s.byte_end);
        h = hash_format(s.format, h);
    }
    h = mix(h, wrap_width);
    h = mix(h, break_anywhere);
    return mix(h, halign);
}

// ---------------------------------------------------------------------------------------
// One paragraph

namespace {

struct CharInfo {
    char32_t chr;
    std::uint32_t section;
    FontId font;
    double x = 0;      // caret stop on the unbroken line (double: rows cut out of different
                       // windows of a long paragraph must get equal row-relative places)
    float advance = 0;
    float tab_stop = 0;   // a tab: distance of the tab stops (points); else 0
    float shaped_advance = 0; // a tab: its width out of shaping (advance is set per row)
    std::uint32_t script = 0; // ISO 15924 tag, packed
    std::uint8_t level = 0;   // bidi embedding level; odd is right to left
    double shift = 0;     // how far the tabs before it in its row moved it right
};


float row_height_of(const TextFormat& format, const FontVMetrics& m) {
    if (format.line_height) return *format.line_height;
    return (m.ascent + m.descent) * format.size;
}

// Distributes each cluster's width over its characters: a base followed only by marks
// takes the whole width (the marks' stops sit right after it); other clusters (ligatures
// that shaping could not avoid) share it evenly.
// A combining mark that the font places on its base (variation selectors select a glyph
// and are left to the shaper).
bool is_placed_mark(char32_t c) {
    if (c < 0x300 || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return false;
    return unicode::is_combining_mark(c);
}

void assign_cluster(std::vector<CharInfo>& chars, std::size_t first, std::size_t end, double pen, float width) {
    bool base_with_marks = !unicode::is_combining_mark(chars[first].chr);
    for (std::size_t i = first + 1; i < end && base_with_marks; ++i)
        base_with_marks = unicode::is_combining_mark(chars[i].chr);
    if (base_with_marks) {
        chars[first].x = pen;
        chars[first].advance = width;
        for (std::size_t i = first + 1; i < end; ++i) {
            chars[i].x = pen + width;
            chars[i].advance = 0;
        }
        return;
    }
    float share = width / static_cast<float>(end - first);
    for (std::size_t i = first; i < end; ++i) {
        chars[i].x = pen + static_cast<double>(share) * static_cast<double>(i - first);
        chars[i].advance = share;
    }
}

struct ShapedGlyph {
    DrawGlyph glyph;   // y = vertical offset (up positive, points)
    double pen;        // where its cluster starts on the unbroken (logical) line
    double within;     // from the cluster's start: advances of the glyphs before it, plus its offset
    float cluster_width;
    std::size_t cluster;
};

// Where each row starts (character indices); the greedy breaker of the wrap width. Tabs
// get their width here (to the next tab stop counted from the row's start) and the
// characters after them their shift; a row break lays out the new row's characters again.
std::vector<std::size_t> break_rows(std::vector<CharInfo>& chars, float wrap_width, bool break_anywhere) {
    std::vector<std::size_t> starts{0};
    const bool wrap = std::isfinite(wrap_width);
    std::size_t row_start = 0;
    std::size_t last_break = 0; // a row may start here (after white space); 0 = none yet
    double shift = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        CharInfo& c = chars[i];
        c.shift = shift;
        double x = c.x + shift - chars[row_start].x; // row-relative
        if (c.tab_stop > 0) {
            double next = (std::floor(x / c.tab_stop + 1e-6) + 1) * c.tab_stop;
            double tab_width = next - x;
            shift += tab_width - c.shaped_advance;
            c.advance = static_cast<float>(tab_width);
        }
        bool space = unicode::is_white_space(c.chr);
        if (wrap && !space && i > row_start && x + c.advance > wrap_width + 0.01f) {
            std::size_t at = (!break_anywhere && last_break > row_start) ? last_break : i;
            // never start a row with combining marks: keep them with their base
            while (at > row_start + 1 && unicode::is_combining_mark(chars[at].chr)) --at;
            starts.push_back(at);
            row_start = at;
            last_break = row_start;
            shift = 0;
            i = at - 1; // the new row's characters again, from its start
            continue;
        }
        if (space) last_break = i + 1;
    }
    return starts;
}

}  // namespace

BaseDirection first_strong_direction(std::string_view text, std::size_t from, std::size_t limit) {
    std::size_t end = std::min(text.size(), from + limit);
    for (std::size_t pos = from; pos < end;) {
        char32_t c = unicode::decode(text, pos);
        if (c == U'\n') break;
        if (c < 0x80) { // ASCII: letters are the only strong characters
            if ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') return BaseDirection::Ltr;
            continue;
        }
        switch (u_charDirection(static_cast<UChar32>(c))) {
        case U_LEFT_TO_RIGHT:
            return BaseDirection::Ltr;
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
            return BaseDirection::Rtl;
        default:
            break;
        }
    }
    return BaseDirection::Auto;
}

ParagraphLayout layout_paragraph(FontSource& fonts, std::string_view text, std::span<const LayoutSection> sections,
                                 const TextFormat& empty_format, float wrap_width, bool break_anywhere,
                                 HAlign halign, BaseDirection base) {
    ParagraphLayout out;
    if (base == BaseDirection::Auto) base = first_strong_direction(text, 0, text.size());
    const bool rtl_base = base == BaseDirection::Rtl;
    const UBiDiLevel base_level = rtl_base ? 1 : 0;
    out.rtl = rtl_base;
    // 1. Characters with their section and font.
    std::vector<CharInfo> chars;
    std::u32string utf32;
    chars.reserve(text.size());
    utf32.reserve(text.size());
    {
        std::size_t section = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            while (section + 1 < sections.size() && sections[section].byte_end <= pos) ++section;
            char32_t c = unicode::decode(text, pos);
            const TextFormat& f = sections[section].format;
            chars.push_back(CharInfo{c, static_cast<std::uint32_t>(section), fonts.font_for(f.family, c)});
            utf32.push_back(c);
        }
    }
    // Emoji sequences stay in one font, so that it can form them: joiners, variation
    // selectors, skin tones, tags and keycaps go with the character before them, and so
    // does a character after a zero-width joiner that font has.
    // Emoji shown as emoji by default, or asked for with U+FE0F, come from a colour font
    // where there is one (a font with black-and-white emoji may be found first).
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i].chr;
        if (c < 0x231A) continue; // no emoji below
        char32_t next = i + 1 < chars.size() ? chars[i + 1].chr : 0;
        bool skin_tone = next >= 0x1F3FB && next <= 0x1F3FF &&
                         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER_BASE);
        if (next == 0xFE0F || skin_tone ||
            (next != 0xFE0E && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION)))
            if (auto emoji = fonts.emoji_font(c)) chars[i].font = *emoji;
    }
    for (std::size_t i = 1; i < chars.size(); ++i) {
        char32_t c = chars[i].chr;
        // joiners, selectors and tags draw nothing of their own; a keycap or skin tone
        // moves only into a font that has it
        bool invisible = c == 0x200D || c == 0xFE0E || c == 0xFE0F || (c >= 0xE0020 && c <= 0xE007F);
        bool joins = invisible || ((c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF)) &&
                                   fonts.has_glyph(chars[i - 1].font, c));
        if (chars[i].section == chars[i - 1].section && chars[i].font != chars[i - 1].font &&
            (joins || (chars[i - 1].chr == 0x200D && fonts.has_glyph(chars[i - 1].font, c))))
            chars[i].font = chars[i - 1].font;
    }
    // A letter and its combining marks come from one font where one has them all, so that
    // the font places the marks on or around the letter: a mark from another font (an
    // enclosing circle or keycap that the letter's font lacks) would be shaped apart and
    // stand beside the letter.
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t end = i + 1;
        bool mixed = false;
        while (end < chars.size() && chars[end].section == chars[i].section && is_placed_mark(chars[end].chr)) {
            mixed = mixed || chars[end].font != chars[i].font;
            ++end;
        }
        if (mixed) {
            const FontFamily& family = sections[chars[i].section].format.family;
            if (auto font = fonts.cluster_font(family, std::u32string_view(utf32).substr(i, end - i)))
                for (std::size_t k = i; k < end; ++k) chars[k].font = *font;
        }
        i = end;
    }
    // Scripts (common and inherited characters join the script around them) and, when
    // right-to-left text is present, the bidi levels of the paragraph.
    {
        std::uint32_t current = 0;
        std::size_t unresolved = 0; // leading characters without a script of their own
        for (std::size_t i = 0; i < chars.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            UScriptCode code = uscript_getScript(static_cast<UChar32>(chars[i].chr), &status);
            if (U_SUCCESS(status) && code != USCRIPT_COMMON && code != USCRIPT_INHERITED && code != USCRIPT_UNKNOWN) {
                const char* name = uscript_getShortName(code);
                std::uint32_t tag = 0;
                if (name && std::strlen(name) == 4) {
                    for (int k = 0; k < 4; ++k) tag = (tag << 8) | static_cast<unsigned char>(name[k]);
                } else {
                    tag = static_cast<std::uint32_t>(code) + 1;
                }
                if (current == 0)
                    for (std::size_t j = unresolved; j < i; ++j) chars[j].script = tag;
                current = tag;
            }
            chars[i].script = current;
        }
        bool any_rtl = false;
        for (char32_t c : utf32) {
            if (c >= 0x590 && (c < 0x900 || (c >= 0xFB1D && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00) ||
                               (c >= 0x10800 && c < 0x11000) || (c >= 0x1E800 && c < 0x1F000) || c == 0x200F ||
                               (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))) {
                any_rtl = true;
                break;
            }
        }
        if (any_rtl || rtl_base) {
            std::vector<UChar> utf16;
            std::vector<std::int32_t> first_unit;
            utf16.reserve(utf32.size());
            first_unit.reserve(utf32.size());
            for (char32_t c : utf32) {
                first_unit.push_back(static_cast<std::int32_t>(utf16.size()));
                if (c >= 0x10000) {
                    utf16.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
                    utf16.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
                } else {
                    utf16.push_back(static_cast<UChar>(c));
                }
            }
            UErrorCode status = U_ZERO_ERROR;
            UBiDi* bidi = ubidi_openSized(static_cast<std::int32_t>(utf16.size()), 0, &status);
            if (U_SUCCESS(status))
                ubidi_setPara(bidi, utf16.data(), static_cast<std::int32_t>(utf16.size()), base_level, nullptr,
                              &status);
            const UBiDiLevel* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
            if (U_SUCCESS(status) && levels)
                for (std::size_t i = 0; i < chars.size(); ++i) chars[i].level = levels[first_unit[i]];
            if (bidi) ubidi_close(bidi);
        }
    }
    // 2. Shape items of equal section, font, script and level; caret stops from the clusters.
    std::vector<ShapedGlyph> shaped;
    std::vector<ShapeOutput> outputs;
    double pen = 0;
    for (std::size_t start = 0; start < chars.size();) {
        std::size_t end = start + 1;
        while (end < chars.size() && chars[end].section == chars[start].section &&
               chars[end].font == chars[start].font && chars[end].script == chars[start].script &&
               chars[end].level == chars[start].level)
            ++end;
        const TextFormat& f = sections[chars[start].section].format;
        outputs.clear();
        fonts.shape(chars[start].font, utf32, start, end - start, chars[start].script, (chars[start].level & 1) != 0,
                    outputs);
        std::size_t k = 0;
        std::size_t covered = start; // characters before this have stops
        while (k < outputs.size()) {
            std::size_t cluster = std::clamp<std::size_t>(outputs[k].cluster, start, end - 1);
            std::size_t k_end = k;
            float width = 0;
            std::size_t first_glyph = shaped.size();
            while (k_end < outputs.size() && outputs[k_end].cluster == outputs[k].cluster) {
                const ShapeOutput& o = outputs[k_end];
                DrawGlyph g{chars[start].font, o.glyph_id, f.size, 0, o.y_offset * f.size, f.color, f.italics};
                shaped.push_back(ShapedGlyph{g, pen, static_cast<double>(width) + o.x_offset * f.size, 0, cluster});
                width += o.x_advance * f.size;
                ++k_end;
            }
            for (std::size_t q = first_glyph; q < shaped.size(); ++q) shaped[q].cluster_width = width;
            std::size_t next = k_end < outputs.size() ? std::clamp<std::size_t>(outputs[k_end].cluster, start, end) : end;
            if (next <= cluster) next = cluster + 1;
            // characters skipped by shaping (should not happen) get empty stops here
            for (; covered < cluster; ++covered) {
                chars[covered].x = pen;
                chars[covered].advance = 0;
            }
            assign_cluster(chars, cluster, next, pen, width);
            covered = std::max(covered, next);
            pen += width;
            k = k_end;
        }
        for (; covered < end; ++covered) {
            chars[covered].x = pen;
            chars[covered].advance = 0;
        }
        start = end;
    }
    // Tabs: stops every four widths of a space of the tab's family and size.
    for (CharInfo& c : chars) {
        if (c.chr != U'\t') continue;
        const TextFormat& f = sections[c.section].format;
        outputs.clear();
        const char32_t space[] = {U' '};
        fonts.shape(fonts.font_for(f.family, U' '), std::u32string_view(space, 1), 0, 1, 0, false, outputs);
        float space_width = outputs.empty() ? 0.0f : outputs.front().x_advance * f.size;
        c.tab_stop = 4 * space_width;
        c.shaped_advance = c.advance;
    }
    // 3. Rows.
    std::vector<std::size_t> starts = break_rows(chars, wrap_width, break_anywhere);
    starts.push_back(chars.size());
    out.glyphs.reserve(chars.size());
    out.draw.reserve(shaped.size());
    std::size_t draw_index = 0;
    float y = 0;
    bool first_extent = true;
    // Baselines follow the family's own font: characters from a fallback font (another
    // script) sit on the same baseline as the text around them.
    std::vector<FontVMetrics> family_metrics;
    family_metrics.reserve(sections.size());
    for (const LayoutSection& section : sections)
        family_metrics.push_back(fonts.metrics(fonts.font_for(section.format.family, U' ')));
    for (std::size_t r = 0; r + 1 < starts.size(); ++r) {
        std::size_t c0 = starts[r], c1 = starts[r + 1];
        ParagraphRow row;
        row.glyph_begin = static_cast<std::uint32_t>(out.glyphs.size());
        row.draw_begin = static_cast<std::uint32_t>(out.draw.size());
        row.rect_begin = static_cast<std::uint32_t>(out.rects.size());
        float height = 0, max_descent = 0;
        if (c0 == c1) height = row_height_of(empty_format, fonts.metrics(fonts.font_for(empty_format.family, U' ')));
        for (std::size_t i = c0; i < c1; ++i) {
            const TextFormat& f = sections[chars[i].section].format;
            FontVMetrics m = fonts.metrics(chars[i].font);
            height = std::max(height, row_height_of(f, m));
            max_descent = std::max(max_descent, family_metrics[chars[i].section].descent * f.size);
        }
        double origin = c0 < chars.size() ? chars[c0].x : 0;
        // place on the row, in logical order (left to right)
        auto logical_x = [&](std::size_t i) { return chars[i].x + chars[i].shift - origin; };
        // Right-to-left text: runs of equal level in the visual order of the bidi
        // algorithm; a right-to-left run is mirrored inside its place.
        struct Run {
            std::size_t begin, end;
            UBiDiLevel level;
            double logical_start = 0, width = 0, visual_start = 0;
        };
        std::vector<Run> runs;
        std::vector<std::uint32_t> run_of;
        double visual_width = 0;
        for (std::size_t i = c0; i < c1 && !row.bidi; ++i) row.bidi = chars[i].level != 0;
        if (row.bidi) {
            // white space at the end of a row takes the paragraph's level (rule L1), so
            // it hangs at the row's end in the paragraph's direction
            std::vector<UBiDiLevel> row_level(c1 - c0);
            for (std::size_t i = c0; i < c1; ++i) row_level[i - c0] = chars[i].level;
            for (std::size_t i = c1; i > c0 && unicode::is_white_space(chars[i - 1].chr); --i)
                row_level[i - 1 - c0] = base_level;
            run_of.resize(c1 - c0);
            for (std::size_t i = c0; i < c1; ++i) {
                UBiDiLevel level = row_level[i - c0];
                if (runs.empty() || runs.back().level != level) runs.push_back(Run{i, i, level});
                runs.back().end = i + 1;
                run_of[i - c0] = static_cast<std::uint32_t>(runs.size() - 1);
            }
            std::vector<UBiDiLevel> levels;
            for (Run& run : runs) {
                run.logical_start = logical_x(run.begin);
                double end = run.end < c1 ? logical_x(run.end) : logical_x(c1 - 1) + chars[c1 - 1].advance;
                run.width = end - run.logical_start;
                levels.push_back(run.level);
            }
            std::vector<std::int32_t> order(runs.size());
            ubidi_reorderVisual(levels.data(), static_cast<std::int32_t>(levels.size()), order.data());
            for (std::int32_t logical : order) {
                runs[static_cast<std::size_t>(logical)].visual_start = visual_width;
                visual_width += runs[static_cast<std::size_t>(logical)].width;
            }
        }
        float width = 0;
        for (std::size_t i = c0; i < c1; ++i) {
            const TextFormat& f = sections[chars[i].section].format;
            const FontVMetrics& fm = family_metrics[chars[i].section];
            float ascent = fonts.metrics(chars[i].font).ascent * f.size;
            float baseline = f.valign == VAlign::Top      ? fm.ascent * f.size
                             : f.valign == VAlign::Bottom ? height - fm.descent * f.size
                                                          : height - max_descent;
            if (row.bidi) {
                const Run& run = runs[run_of[i - c0]];
                double rel = logical_x(i) - run.logical_start;
                bool rtl = (run.level & 1) != 0;
                auto x = static_cast<float>(rtl ? run.visual_start + run.width - rel : run.visual_start + rel);
                out.glyphs.push_back(Glyph{chars[i].chr, x, chars[i].advance, baseline, ascent, f.size,
                                           chars[i].section, rtl});
                if (!unicode::is_white_space(chars[i].chr)) width = std::max(width, out.glyphs.back().box_max());
                continue;
            }
            float x = static_cast<float>(chars[i].x + chars[i].shift - origin);
            out.glyphs.push_back(Glyph{chars[i].chr, x, chars[i].advance, baseline, ascent, f.size, chars[i].section});
            if (!unicode::is_white_space(chars[i].chr))
                width = static_cast<float>(chars[i].x + chars[i].shift + chars[i].advance - origin);
        }
        // Glyphs to draw: those whose cluster lies in this row.
        while (draw_index < shaped.size() && shaped[draw_index].cluster < c1) {
            const ShapedGlyph& s = shaped[draw_index++];
            if (chars[s.cluster].tab_stop > 0) continue; // a tab is white space, not a box
            DrawGlyph g = s.glyph;
            double pen = s.pen + chars[s.cluster].shift - origin;
            if (row.bidi) {
                const Run& run = runs[run_of[s.cluster - c0]];
                double rel = pen - run.logical_start;
                g.x = static_cast<float>((run.level & 1) ? run.visual_start + run.width - rel - s.cluster_width + s.within
                                                         : run.visual_start + rel + s.within);
            } else {
                g.x = static_cast<float>(pen + s.within);
            }
            g.y = out.glyphs[row.glyph_begin + (s.cluster - c0)].baseline - g.y;
            out.draw.push_back(g);
        }
        // Underline and strike-through, one rectangle per stretch of a section.
        for (std::size_t i = row.glyph_begin; i < out.glyphs.size();) {
            std::size_t j = i + 1;
            while (j < out.glyphs.size() && out.glyphs[j].section == out.glyphs[i].section &&
                   out.glyphs[j].rtl == out.glyphs[i].rtl)
                ++j;
            const TextFormat& f = sections[out.glyphs[i].section].format;
            float x0 = out.glyphs[i].x, x1 = out.glyphs[j - 1].x + out.glyphs[j - 1].advance;
            if (row.bidi) {
                x0 = out.glyphs[i].box_min();
                x1 = out.glyphs[i].box_max();
                for (std::size_t k = i + 1; k < j; ++k) {
                    x0 = std::min(x0, out.glyphs[k].box_min());
                    x1 = std::max(x1, out.glyphs[k].box_max());
                }
            }
            float baseline = out.glyphs[i].baseline;
            if (f.underline.visible() && x1 > x0) {
                float top = baseline + 0.1f * f.size;
                out.rects.push_back({ImVec2(x0, top), ImVec2(x1, top + f.underline.width), f.underline.color});
            }
            if (f.strikethrough.visible() && x1 > x0) {
                float top = baseline - 0.3f * f.size;
                out.rects.push_back({ImVec2(x0, top), ImVec2(x1, top + f.strikethrough.width), f.strikethrough.color});
            }
            i = j;
        }
        row.glyph_end = static_cast<std::uint32_t>(out.glyphs.size());
        row.draw_end = static_cast<std::uint32_t>(out.draw.size());
        row.rect_end = static_cast<std::uint32_t>(out.rects.size());
        row.width = width;
        row.height = height;
        row.y = y;
        row.x = halign == HAlign::Min ? 0 : halign == HAlign::Center ? -width / 2 : -width;
        if (rtl_base && std::isfinite(wrap_width)) {
            if (halign == HAlign::Min) row.x = wrap_width - width;
            else if (halign == HAlign::Max) row.x = -wrap_width;
        }
        y += height;
        float row_max = row.x + std::max(width, row.bidi                ? static_cast<float>(visual_width)
                                                : c1 > c0 ? out.glyphs.back().x + out.glyphs.back().advance
                                                          : 0.0f);
        if (first_extent) {
            out.min_x = row.x;
            out.max_x = row_max;
            first_extent = false;
        } else {
            out.min_x = std::min(out.min_x, row.x);
            out.max_x = std::max(out.max_x, row_max);
        }
        out.rows.push_back(row);
    }
    out.height = y;
    return out;
}

// ---------------------------------------------------------------------------------------
// Cache

std::shared_ptr<const ParagraphLayout> ParagraphCache::find(std::uint64_t key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    it->second.last_used = frame_;
    return it->second.layout;
}

void ParagraphCache::insert(std::uint64_t key, std::shared_ptr<const ParagraphLayout> layout) {
    entries_[key] = Entry{std::move(layout), frame_};
}

void ParagraphCache::end_frame(std::uint64_t keep_frames) {
    ++frame_;
    if (frame_ % 16 != 0) return; // sweep now and then, not every frame
    std::erase_if(entries_, [&](const auto& kv) { return kv.second.last_used + keep_frames < frame_; });
}

// ---------------------------------------------------------------------------------------
// Paragraph index

void ParagraphIndex::reset(const SplitText& text, std::size_t text_chars, float row_height) {
    blocks_.clear();
    row_height_ = row_height;
    complete_ = false;
    prefix_dirty_ = true;
    refresh_prefix();
    tail_bytes_ = text.size();
    tail_chars_ = text_chars;
}

void ParagraphIndex::append(Paragraph p) {
    if (blocks_.empty() || blocks_.back().paragraphs.size() >= BLOCK) {
        blocks_.emplace_back();
        blocks_.back().paragraphs.reserve(BLOCK);
    }
    Block& b = blocks_.back();
    b.sums.bytes += p.bytes;
    b.sums.chars += p.chars;
    b.sums.rows += p.rows;
    b.sums.height += p.height;
    b.sums.lines += p.newline;
    b.paragraphs.push_back(std::move(p));
    prefix_dirty_ = true;
}

std::size_t ParagraphIndex::tail_rows() const {
    if (complete_) return 0;
    refresh_prefix();
    if (tail_bytes_ == 0) return 1; // the last, empty paragraph
    std::size_t average = count_ ? std::max<std::size_t>(1, total_.bytes / count_) : 64;
    return tail_bytes_ / average + 1;
}

void ParagraphIndex::scan(const SplitText& text, std::size_t min_end) {
    if (complete_) return;
    refresh_prefix();
    std::size_t para_start = total_.bytes;
    std::size_t scanned_chars = total_.chars;
    std::size_t chars = 0;
    std::size_t pos = para_start;
    const std::size_t n = text.size();
    bool stop = false; // a line feed at or after min_end ended the scan
    auto finish = [&](std::size_t end, bool newline) {
        Paragraph p;
        p.bytes = end - para_start;
        p.chars = chars;
        p.newline = newline;
        p.height = row_height_;
        p.settled = p.bytes <= LONG_PARAGRAPH;
        scanned_chars += chars;
        append(std::move(p));
        para_start = end;
        chars = 0;
        stop = end >= min_end;
    };
    // Each piece of the text in turn; `pos` counts from the text's start.
    const std::string_view parts[2] = {text.first(), text.second()};
    for (int k = 0; k < 2; ++k) {
    const std::size_t part_start = k == 0 ? 0 : parts[0].size();
    const std::size_t part_end = part_start + parts[k].size();
    if (stop || pos >= part_end) continue;
    const auto* base = reinterpret_cast<const unsigned char*>(parts[k].data());
    auto bytes_at = [&](std::size_t p) { return base + (p - part_start); };
#ifdef __SSE2__
    // 16 bytes at a time: line feeds end paragraphs, non-continuation bytes count characters
    const __m128i lf_v = _mm_set1_epi8('\n');
    const __m128i top_v = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i cont_v = _mm_set1_epi8(static_cast<char>(0x80));
    for (; !stop && pos + 16 <= part_end; pos += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_at(pos)));
        auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf_v)));
        auto starts = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top_v), cont_v))) & 0xFFFFu;
        unsigned done = 0;
        while (lf && !stop) {
            int k = __builtin_ctz(lf);
            unsigned upto = (2u << k) - 1;
            chars += static_cast<std::size_t>(__builtin_popcount(starts & upto & ~done));
            done = upto;
            finish(pos + static_cast<std::size_t>(k) + 1, true);
            lf &= lf - 1;
        }
        if (stop) {
            pos = para_start;
            break;
        }
        chars += static_cast<std::size_t>(__builtin_popcount(starts & ~done & 0xFFFFu));
    }
#endif
    for (; !stop && pos < part_end; ++pos) {
        chars += unicode::is_char_start(*bytes_at(pos));
        if (*bytes_at(pos) == '\n') finish(pos + 1, true);
    }
    }
    if (!stop) {
        finish(n, false); // the last paragraph, possibly empty, has no line feed
        complete_ = true;
    }
    tail_bytes_ = n - para_start;
    tail_chars_ = tail_chars_ + total_.chars >= scanned_chars ? tail_chars_ + total_.chars - scanned_chars : 0;
    if (complete_) tail_bytes_ = tail_chars_ = 0;
    refresh_prefix();
}

void ParagraphIndex::truncate(std::size_t first) {
    replace(first, size() - 1, {});
    complete_ = false;
}

void ParagraphIndex::set_tail(std::size_t text_bytes, std::size_t text_chars) {
    refresh_prefix();
    if (complete_) return;
    tail_bytes_ = text_bytes - total_.bytes;
    tail_chars_ = text_chars - total_.chars;
}

void ParagraphIndex::resum(Block& block) {
    Sums s;
    for (const Paragraph& p : block.paragraphs) {
        s.bytes += p.bytes;
        s.chars += p.chars;
        s.rows += p.rows;
        s.height += p.height;
        s.lines += p.newline;
    }
    block.sums = s;
}

void ParagraphIndex::replace(std::size_t first, std::size_t last, std::vector<Paragraph> fresh) {
    std::vector<Paragraph> merged;
    std::size_t block_first = 0, block_last = 0; // blocks [block_first, block_last) are replaced
    if (!blocks_.empty()) {
        refresh_prefix();
        auto block_of = [&](std::size_t p) {
            auto it = std::upper_bound(first_paragraph_.begin(), first_paragraph_.end(), p);
            return static_cast<std::size_t>(it - first_paragraph_.begin()) - 1;
        };
        block_first = block_of(first);
        block_last = block_of(last) + 1;
        const auto& head = blocks_[block_first].paragraphs;
        std::size_t head_keep = first - first_paragraph_[block_first];
        merged.insert(merged.end(), std::make_move_iterator(head.begin()),
                      std::make_move_iterator(head.begin() + static_cast<std::ptrdiff_t>(head_keep)));
        merged.insert(merged.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        auto& tail = blocks_[block_last - 1].paragraphs;
        std::size_t tail_from = last + 1 - first_paragraph_[block_last - 1];
        merged.insert(merged.end(), std::make_move_iterator(tail.begin() + static_cast<std::ptrdiff_t>(tail_from)),
                      std::make_move_iterator(tail.end()));
    } else {
        merged = std::move(fresh);
    }
    std::vector<Block> rebuilt;
    for (std::size_t i = 0; i < merged.size(); i += BLOCK) {
        Block b;
        std::size_t end = std::min(merged.size(), i + BLOCK);
        b.paragraphs.assign(std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(i)),
                            std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(end)));
        resum(b);
        rebuilt.push_back(std::move(b));
    }
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block_first),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(block_last));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block_first), std::make_move_iterator(rebuilt.begin()),
                   std::make_move_iterator(rebuilt.end()));
    prefix_dirty_ = true;
    refresh_prefix();
}

void ParagraphIndex::refresh_prefix() const {
    if (!prefix_dirty_) return;
    prefix_.resize(blocks_.size());
    first_paragraph_.resize(blocks_.size());
    Sums s;
    std::size_t count = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        prefix_[b] = s;
        first_paragraph_[b] = count;
        s.bytes += blocks_[b].sums.bytes;
        s.chars += blocks_[b].sums.chars;
        s.rows += blocks_[b].sums.rows;
        s.height += blocks_[b].sums.height;
        s.lines += blocks_[b].sums.lines;
        count += blocks_[b].paragraphs.size();
    }
    auto& self = const_cast<ParagraphIndex&>(*this);
    self.total_ = s;
    self.count_ = count;
    prefix_dirty_ = false;
}

ParagraphIndex::Paragraph& ParagraphIndex::at(std::size_t p) {
    return const_cast<Paragraph&>(std::as_const(*this).at(p));
}

const ParagraphIndex::Paragraph& ParagraphIndex::at(std::size_t p) const {
    refresh_prefix();
    auto it = std::upper_bound(first_paragraph_.begin(), first_paragraph_.end(), p);
    std::size_t b = static_cast<std::size_t>(it - first_paragraph_.begin()) - 1;
    return blocks_[b].paragraphs[p - first_paragraph_[b]];
}

void ParagraphIndex::changed(std::size_t p) {
    refresh_prefix();
    auto it = std::upper_bound(first_paragraph_.begin(), first_paragraph_.end(), p);
    std::size_t b = static_cast<std::size_t>(it - first_paragraph_.begin()) - 1;
    resum(blocks_[b]);
    prefix_dirty_ = true;
}

ParagraphIndex::Position ParagraphIndex::position(std::size_t p) const {
    refresh_prefix();
    auto it = std::upper_bound(first_paragraph_.begin(), first_paragraph_.end(), p);
    std::size_t b = static_cast<std::size_t>(it - first_paragraph_.begin()) - 1;
    Position pos{first_paragraph_[b], prefix_[b].bytes, prefix_[b].chars, prefix_[b].rows, prefix_[b].height,
                 prefix_[b].lines};
    for (std::size_t i = 0; pos.paragraph < p; ++i, ++pos.paragraph) {
        const Paragraph& q = blocks_[b].paragraphs[i];
        pos.byte_start += q.bytes;
        pos.char_start += q.chars;
        pos.row_start += q.rows;
        pos.y += q.height;
        pos.line += q.newline;
    }
    return pos;
}

// `Key` tells how far a sum reaches: a member pointer into Sums and Paragraph.
template <class Key>
ParagraphIndex::Position ParagraphIndex::find(Key key) const {
    refresh_prefix();
    // the last block whose start is at or before the key
    std::size_t lo = 0, hi = blocks_.size();
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (key.before(prefix_[mid])) hi = mid;
        else lo = mid;
    }
    const Block& block = blocks_[lo];
    Position pos{first_paragraph_[lo], prefix_[lo].bytes, prefix_[lo].chars, prefix_[lo].rows, prefix_[lo].height,
                 prefix_[lo].lines};
    for (std::size_t i = 0; i + 1 < block.paragraphs.size(); ++i) {
        const Paragraph& q = block.paragraphs[i];
        Sums next{pos.byte_start + q.bytes, pos.char_start + q.chars, pos.row_start + q.rows, pos.y + q.height,
                  pos.line + q.newline};
        if (key.before(next)) break;
        pos = Position{pos.paragraph + 1, next.bytes, next.chars, next.rows, next.height, next.lines};
    }
    // the key lies beyond the last paragraph of a block that is not the last one: move on
    return pos;
}

namespace {
struct ByByte {
    std::size_t v;
    template <class S> bool before(const S& s) const { return v < s.bytes; }
};
struct ByChar {
    std::size_t v;
    template <class S> bool before(const S& s) const { return v < s.chars; }
};
struct ByRow {
    std::size_t v;
    template <class S> bool before(const S& s) const { return v < s.rows; }
};
struct ByY {
    double v;
    template <class S> bool before(const S& s) const { return v < s.height; }
};
struct ByLineEnd { // moves on while fewer than v lines have ended
    std::size_t v;
    template <class S> bool before(const S& s) const { return v <= s.lines; }
};
}  // namespace

ParagraphIndex::Position ParagraphIndex::by_byte(std::size_t b) const { return find(ByByte{b}); }
ParagraphIndex::Position ParagraphIndex::by_char(std::size_t c) const { return find(ByChar{c}); }
ParagraphIndex::Position ParagraphIndex::by_row(std::size_t r) const { return find(ByRow{r}); }
ParagraphIndex::Position ParagraphIndex::by_y(double y) const { return find(ByY{y}); }

std::size_t ParagraphIndex::line_start(std::size_t line) const {
    if (line == 0) return 0;
    // the entry whose line feed ends line - 1
    Position end = find(ByLineEnd{line});
    return end.byte_start + at(end.paragraph).bytes;
}

// ---------------------------------------------------------------------------------------
// Galley

std::span<const Glyph> RowView::glyphs() const {
    return {paragraph->glyphs.data() + row->glyph_begin, row->glyph_end - row->glyph_begin};
}
std::span<const DrawGlyph> RowView::draw_glyphs() const {
    return {paragraph->draw.data() + row->draw_begin, row->draw_end - row->draw_begin};
}
std::span<const DecorationRect> RowView::rects() const {
    return {paragraph->rects.data() + row->rect_begin, row->rect_end - row->rect_begin};
}
float RowView::stop_x(std::size_t local) const {
    std::span<const Glyph> g = glyphs();
    if (local < g.size()) return g[local].x;
    return g.empty() ? 0.0f : g.back().end_x();
}

Galley::Galley(std::shared_ptr<ParagraphSource> source, float row_height_estimate, std::size_t scan_chunk)
    : source_(std::move(source)), row_height_(row_height_estimate), scan_chunk_(std::max<std::size_t>(1, scan_chunk)) {
    index_.reset(source_->text(), source_->char_count(), row_height_);
}

void Galley::rebuild() {
    index_.reset(source_->text(), source_->char_count(), row_height_);
    directions_.clear();
    laid_out_.clear();
    laid_out_chars_ = 0;
    min_x_ = max_x_ = 0;
}

void Galley::scan_more() const { index_.scan(source_->text(), index_.scanned_bytes() + scan_chunk_); }

std::size_t Galley::paragraph_count() const {
    while (!index_.complete()) scan_more();
    return index_.scanned_lines() + 1;
}

ParagraphIndex::Position Galley::locate_byte(std::size_t b) const {
    while (!index_.complete() && (index_.size() == 0 || index_.scanned_bytes() <= b)) scan_more();
    return index_.by_byte(b);
}
ParagraphIndex::Position Galley::locate_char(std::size_t c) const {
    while (!index_.complete() && (index_.size() == 0 || index_.scanned_chars() <= c)) scan_more();
    return index_.by_char(c);
}
ParagraphIndex::Position Galley::locate_row(std::size_t r) const {
    while (!index_.complete() && (index_.size() == 0 || index_.scanned_rows() <= r)) scan_more();
    return index_.by_row(r);
}
ParagraphIndex::Position Galley::locate_y(double y) const {
    while (!index_.complete() && (index_.size() == 0 || index_.scanned_height() <= y)) scan_more();
    return index_.by_y(y);
}

float Galley::min_x() const { return extent_ ? extent_->first : min_x_ + x_shift_; }
float Galley::max_x() const { return extent_ ? extent_->second : max_x_ + x_shift_; }
float Galley::height() const { return static_cast<float>(index_.total_height()); }

namespace {

// The first `rows` rows of `full` (row-relative data needs no change).
std::shared_ptr<const ParagraphLayout> first_rows(const ParagraphLayout& full, std::size_t rows) {
    auto out = std::make_shared<ParagraphLayout>();
    out->rows.assign(full.rows.begin(), full.rows.begin() + static_cast<std::ptrdiff_t>(rows));
    const ParagraphRow& last = out->rows.back();
    out->glyphs.assign(full.glyphs.begin(), full.glyphs.begin() + last.glyph_end);
    out->draw.assign(full.draw.begin(), full.draw.begin() + last.draw_end);
    out->rects.assign(full.rects.begin(), full.rects.begin() + last.rect_end);
    out->height = last.y + last.height;
    out->rtl = full.rtl;
    bool first = true;
    for (const ParagraphRow& row : out->rows) {
        float end = row.glyph_end > row.glyph_begin
                        ? out->glyphs[row.glyph_end - 1].x + out->glyphs[row.glyph_end - 1].advance
                        : 0.0f;
        float row_max = row.x + std::max(row.width, end);
        out->min_x = first ? row.x : std::min(out->min_x, row.x);
        out->max_x = first ? row_max : std::max(out->max_x, row_max);
        first = false;
    }
    return out;
}

// The largest character start at or before `pos` (and after `floor`).
std::size_t char_start_before(const SplitText& text, std::size_t pos, std::size_t floor) {
    while (pos > floor && pos < text.size() && !unicode::is_char_start(static_cast<unsigned char>(text[pos]))) --pos;
    return pos;
}

}  // namespace

bool Galley::jump_towards(const ParagraphIndex::Position& pos, double fraction) const {
    const ParagraphIndex::Paragraph& e = index_.at(pos.paragraph);
    if (e.settled || e.layout || !(fraction > 0 && fraction <= 1)) return false;
    std::size_t content = e.bytes - (e.newline ? 1 : 0);
    auto offset = static_cast<std::size_t>(fraction * static_cast<double>(content));
    if (offset < JUMP_BYTES) return false;
    // some rows before the target (by which the rows from there line up with the true
    // ones), after a space where a row may start
    SplitText text = source_->text();
    std::size_t b0 = pos.byte_start;
    std::size_t w = b0 + offset - 16 * PIECE_BYTES;
    for (std::size_t back = 0; back < 256 && text[w - 1] != ' '; ++back) --w;
    w = char_start_before(text, w, b0);
    if (w < b0 + LONG_PARAGRAPH || w + LONG_PARAGRAPH > b0 + content) return false;
    ParagraphIndex::Paragraph head, rest = e;
    head.bytes = w - b0;
    head.chars = unicode::count_chars(text.substr(b0, w - b0));
    head.piece = true;     // its end a row start: checked when its last piece is laid out
    head.settled = false;
    double share = static_cast<double>(head.bytes) / static_cast<double>(e.bytes);
    head.rows = static_cast<std::uint32_t>(std::max(1.0, std::round(share * e.rows)));
    head.height = static_cast<float>(head.rows) * row_height_;
    rest.bytes -= head.bytes;
    rest.chars -= head.chars;
    rest.rows = std::max<std::uint32_t>(1, e.rows > head.rows ? e.rows - head.rows : 1);
    rest.height = static_cast<float>(rest.rows) * row_height_;
    index_.replace(pos.paragraph, pos.paragraph, {std::move(head), std::move(rest)});
    return true;
}

BaseDirection Galley::direction_of(std::size_t p, std::size_t b0) const {
    SplitText text = source_->text();
    const ParagraphIndex::Paragraph& e = index_.at(p);
    bool first_of_paragraph = b0 == 0 || text[b0 - 1] == '\n';
    if (first_of_paragraph && !e.piece && e.settled) return BaseDirection::Auto; // a whole paragraph
    std::size_t start = first_of_paragraph ? b0 : index_.line_start(index_.position(p).line);
    if (auto it = directions_.find(start); it != directions_.end()) return it->second;
    // a paragraph opened by more than 64 KB of neutral characters counts as left to right
    BaseDirection d = first_strong_direction(text.substr(start, std::size_t{1} << 16), 0, std::size_t{1} << 16);
    if (d == BaseDirection::Auto) d = BaseDirection::Ltr;
    if (directions_.size() > 4096) directions_.clear();
    directions_.emplace(start, d);
    return d;
}

std::shared_ptr<const ParagraphLayout> Galley::cut_piece(std::size_t p, std::size_t b0, std::size_t c0) const {
    SplitText text = source_->text();
    for (;;) {
        ParagraphIndex::Paragraph e = index_.at(p);
        std::size_t b1 = b0 + e.bytes - (e.newline ? 1 : 0);
        std::size_t content_chars = e.chars - (e.newline ? 1 : 0);
        if (b1 - b0 > LONG_PARAGRAPH) {
            // Cut the first piece: a window from the row start, every row but the last.
            std::size_t w = char_start_before(text, b0 + PIECE_BYTES, b0);
            std::shared_ptr<const ParagraphLayout> window = source_->layout(b0, w, c0, direction_of(p, b0));
            if (window->rows.size() >= 2) {
                std::size_t keep = window->rows.size() - 1;
                std::size_t cut_chars = window->rows[keep].glyph_begin;
                std::size_t cut_bytes = unicode::skip_chars(text.substr(b0, 4 * cut_chars), 0, cut_chars);
                ParagraphIndex::Paragraph head, rest = e;
                head.bytes = cut_bytes;
                head.chars = cut_chars;
                head.piece = true;
                head.settled = true;
                rest.bytes -= cut_bytes;
                rest.chars -= cut_chars;
                rest.layout.reset();
                rest.settled = false;
                // estimated rows of the rest at the density of this window
                double per_row = static_cast<double>(cut_bytes) / static_cast<double>(keep);
                rest.rows = static_cast<std::uint32_t>(
                    std::max(1.0, std::ceil(static_cast<double>(rest.bytes) / std::max(1.0, per_row))));
                rest.height = static_cast<float>(rest.rows) * row_height_;
                index_.replace(p, p, {std::move(head), std::move(rest)});
                return first_rows(*window, keep);
            }
            // One row wider than the window (no wrapping): the entry stays whole.
            index_.at(p).settled = true;
            return source_->layout(b0, b1, c0, direction_of(p, b0));
        }
        if (!e.piece) {
            index_.at(p).settled = true;
            return source_->layout(b0, b1, c0, direction_of(p, b0));
        }
        // The end is claimed as a row start: lay out past it and look for a row there.
        std::size_t look = std::min(text.size(), b1 + PIECE_BYTES);
        if (std::size_t lf = text.find('\n', b1, look); lf != SplitText::npos) look = lf;
        look = char_start_before(text, look, b1);
        std::shared_ptr<const ParagraphLayout> window = source_->layout(b0, look, c0, direction_of(p, b0));
        for (std::size_t r = 1; r < window->rows.size(); ++r) {
            if (window->rows[r].glyph_begin == content_chars) {
                index_.at(p).settled = true;
                return first_rows(*window, r);
            }
            if (window->rows[r].glyph_begin > content_chars) break;
        }
        // The rows do not line up at the old end: the next piece joins this one.
        if (p + 1 >= index_.size()) {
            index_.at(p).piece = false;
            continue;
        }
        ParagraphIndex::Paragraph next = index_.at(p + 1);
        ParagraphIndex::Paragraph joined = e;
        joined.bytes += next.bytes;
        joined.chars += next.chars;
        joined.newline = next.newline;
        joined.piece = next.piece;
        joined.settled = false;
        joined.layout.reset();
        joined.rows = e.rows + next.rows;
        joined.height = e.height + next.height;
        index_.replace(p, p + 1, {std::move(joined)});
    }
}

void Galley::remember_laid_out(std::size_t p, const ParagraphLayout& layout) const {
    laid_out_.push_back(LaidOut{p, &layout, layout.glyphs.size()});
    laid_out_chars_ += layout.glyphs.size();
    while (laid_out_.size() > MAX_LAID_OUT || (laid_out_chars_ > MAX_LAID_OUT_CHARS && laid_out_.size() > 1)) {
        LaidOut old = laid_out_.front();
        laid_out_.pop_front();
        laid_out_chars_ -= old.chars;
        // Entries may have moved since (pieces cut, edits): look near the old place; a
        // layout not found there was dropped with its entry already.
        std::size_t from = old.paragraph > 4 ? old.paragraph - 4 : 0;
        std::size_t to = std::min(index_.size(), old.paragraph + 5);
        for (std::size_t q = from; q < to; ++q) {
            ParagraphIndex::Paragraph& e = index_.at(q);
            if (e.layout.get() == old.layout && q != p) {
                e.layout.reset();
                break;
            }
        }
    }
}

bool Galley::ensure(std::size_t p) const {
    ParagraphIndex::Paragraph* e = &index_.at(p);
    if (e->layout && e->checked == generation_) return true;
    ParagraphIndex::Position pos = index_.position(p);
    SplitText text = source_->text();
    std::size_t b0 = pos.byte_start;
    std::size_t b1 = b0 + e->bytes - (e->newline ? 1 : 0);
    bool is_last = p + 1 == index_.size() && index_.complete();
    bool starts_row = b0 == 0 || text[b0 - 1] == '\n' || (p > 0 && index_.at(p - 1).piece);
    bool ends_ok = b1 <= text.size() && starts_row &&
                   (e->newline ? b1 < text.size() && text[b1] == '\n' : (!is_last || b1 == text.size()));
    // the content of an entry still to be cut is checked once its first piece is cut off
    // (a pass over the rest of a long paragraph per piece would be quadratic)
    auto content_ok = [&] {
        return text.find('\n', b0, b1) == SplitText::npos &&
               unicode::count_chars(text.substr(b0, b1 - b0)) + (e->newline ? 1 : 0) == e->chars;
    };
    if (!ends_ok || (e->settled && !content_ok())) {
        // The text changed without notice: start over from the text as it is.
        const_cast<Galley*>(this)->rebuild();
        return false;
    }
    std::shared_ptr<const ParagraphLayout> made;
    if (!e->settled) {
        made = cut_piece(p, b0, pos.char_start);
        e = &index_.at(p);
        b1 = b0 + e->bytes - (e->newline ? 1 : 0);
        if (!content_ok()) {
            const_cast<Galley*>(this)->rebuild();
            return false;
        }
    }
    std::size_t chars = e->chars - (e->newline ? 1 : 0);
    // a piece's direction comes from the start of its paragraph, which an edit elsewhere
    // may change: it is part of what the layout is checked against
    BaseDirection direction = direction_of(p, b0);
    std::uint64_t hash = hash_bytes(&direction, sizeof direction, source_->content_hash(b0, b1, pos.char_start, chars));
    if (!made && e->layout && e->hash == hash) {
        e->checked = generation_;
        return true;
    }
    e->layout = made ? std::move(made) : source_->layout(b0, b1, pos.char_start, direction);
    remember_laid_out(p, *e->layout);
    e = &index_.at(p);
    e->hash = hash;
    e->checked = generation_;
    e->rows = static_cast<std::uint32_t>(e->layout->rows.size());
    e->height = e->layout->height;
    index_.changed(p);
    if (index_.size() == 1 || (min_x_ == 0 && max_x_ == 0)) {
        min_x_ = std::min(0.0f, e->layout->min_x);
        max_x_ = std::max(0.0f, e->layout->max_x);
    } else {
        min_x_ = std::min(min_x_, e->layout->min_x);
        max_x_ = std::max(max_x_, e->layout->max_x);
    }
    return true;
}

RowView Galley::make_row(const ParagraphIndex::Position& pos, std::size_t r) const {
    const ParagraphIndex::Paragraph& e = index_.at(pos.paragraph);
    const ParagraphLayout& layout = *e.layout;
    const ParagraphRow& row = layout.rows[r];
    RowView v;
    v.paragraph = e.layout;
    v.row = &row;
    v.index = pos.row_start + r;
    v.paragraph_index = pos.line;
    v.char_start = pos.char_start + row.glyph_begin;
    v.char_count = row.glyph_end - row.glyph_begin;
    v.last_of_paragraph = r + 1 == layout.rows.size() && !e.piece;
    v.ends_with_newline = v.last_of_paragraph && e.newline;
    v.min = ImVec2(row.x + x_shift_, static_cast<float>(pos.y) + row.y);
    v.width = row.width;
    v.height = row.height;
    return v;
}

RowView Galley::row(std::size_t row_index) const {
    for (;;) {
        row_index = std::min(row_index, index_.total_rows() - 1);
        ParagraphIndex::Position pos = locate_row(row_index);
        // (a key beyond an entry's estimated rows or height is no place in it to jump to)
        double local = static_cast<double>(row_index - pos.row_start), estimated = index_.at(pos.paragraph).rows;
        if (local < estimated && jump_towards(pos, local / estimated)) continue;
        if (!ensure(pos.paragraph)) continue;
        std::size_t rows = index_.at(pos.paragraph).rows;
        if (row_index - pos.row_start < rows) return make_row(pos, row_index - pos.row_start);
        if (pos.paragraph + 1 == index_.size() && index_.complete()) return make_row(pos, rows - 1);
    }
}

std::size_t Galley::row_at_y(float y) const {
    for (;;) {
        ParagraphIndex::Position pos = locate_y(std::max(0.0, static_cast<double>(y)));
        double local_y = std::max(0.0, static_cast<double>(y)) - pos.y, height = index_.at(pos.paragraph).height;
        if (local_y < height && jump_towards(pos, local_y / height)) continue;
        if (!ensure(pos.paragraph)) continue;
        const ParagraphIndex::Paragraph& e = index_.at(pos.paragraph);
        double local = y - pos.y;
        bool last = pos.paragraph + 1 == index_.size() && index_.complete();
        if (local >= e.height && !last) continue; // the paragraph shrank: look again
        const auto& rows = e.layout->rows;
        std::size_t r = 0;
        while (r + 1 < rows.size() && local >= rows[r].y + rows[r].height) ++r;
        return pos.row_start + r;
    }
}

std::size_t Galley::row_of_char(std::size_t char_index, bool prefer_next_row) const {
    for (;;) {
        char_index = std::min(char_index, char_count());
        ParagraphIndex::Position pos = locate_char(char_index);
        std::size_t entry_chars = index_.at(pos.paragraph).chars;
        if (entry_chars > 0 && jump_towards(pos, static_cast<double>(char_index - pos.char_start) / entry_chars))
            continue;
        if (!ensure(pos.paragraph)) continue;
        const ParagraphIndex::Paragraph& e = index_.at(pos.paragraph);
        std::size_t local = char_index - pos.char_start;
        bool last = pos.paragraph + 1 == index_.size() && index_.complete();
        if (local >= e.chars && !last) continue; // a piece was cut off: look again
        const auto& rows = e.layout->rows;
        // at a wrap point the caret stays at the end of the upper row by default
        if (local == 0 && pos.paragraph > 0 && !prefer_next_row && index_.at(pos.paragraph - 1).piece)
            return pos.row_start - 1;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (local < rows[r].glyph_end) {
                if (local == rows[r].glyph_begin && r > 0 && !prefer_next_row) return pos.row_start + r - 1;
                return pos.row_start + r;
            }
        }
        return pos.row_start + rows.size() - 1;
    }
}

std::size_t Galley::nearest_char_in_row(std::size_t row_index, float x) const {
    RowView r = row(row_index);
    std::span<const Glyph> g = r.glyphs();
    float local = x - r.min.x;
    // stops: g[k].x for k < n, and the end of the last glyph
    std::size_t best = 0;
    float best_d = std::numeric_limits<float>::infinity();
    auto stop = [&](std::size_t k) { return r.stop_x(k); };
    if (r.row->bidi) {
        // stops in visual places, not in ascending order: the nearest of all
        for (std::size_t k = 0; k <= g.size(); ++k) {
            float d = std::abs(stop(k) - local);
            if (d < best_d) {
                best_d = d;
                best = k;
            }
        }
        return r.char_start + best;
    }
    std::size_t lo = 0, hi = g.size();
    while (lo < hi) { // first stop at or right of local
        std::size_t mid = (lo + hi) / 2;
        if (stop(mid) < local) lo = mid + 1;
        else hi = mid;
    }
    for (std::size_t k : {lo == 0 ? 0 : lo - 1, lo}) {
        if (k > g.size()) continue;
        float d = std::abs(stop(k) - local);
        if (d < best_d) {
            best_d = d;
            best = k;
        }
    }
    return r.char_start + best;
}

std::size_t Galley::char_at_point(ImVec2 point) const { return nearest_char_in_row(row_at_y(point.y), point.x); }

ImRect Galley::char_rect(std::size_t char_index, bool prefer_next_row) const {
    std::size_t ri = row_of_char(char_index, prefer_next_row);
    RowView r = row(ri);
    std::span<const Glyph> g = r.glyphs();
    std::size_t local = std::min(char_index, char_count()) - std::min(r.char_start, char_index);
    float x = local < g.size() ? g[local].x : r.stop_x(g.size());
    return ImRect(r.min.x + x, r.min.y, r.min.x + x, r.min.y + r.height);
}

void Galley::for_each_row(float y_min, float y_max, const std::function<void(const RowView&)>& visit) const {
    std::size_t ri = row_at_y(y_min);
    for (;;) {
        RowView r = row(ri);
        if (r.index != ri || r.min.y > y_max) return;
        if (r.min.y + r.height >= y_min) visit(r);
        if (ri + 1 >= row_count()) return;
        ++ri;
    }
}

void Galley::layout_all() const {
    paragraph_count(); // scans everything
    for (std::size_t p = 0; p < index_.size(); ++p) {
        if (!ensure(p)) p = static_cast<std::size_t>(-1); // rebuilt: start again
    }
}

void Galley::apply_edit(std::size_t byte_start, std::size_t removed_bytes, std::size_t inserted_bytes) {
    SplitText now = source_->text();
    directions_.clear();
    if (index_.size() == 0) {
        rebuild();
        return;
    }
    // A large insertion (a document replaced whole, a replace-all, its undo) is not split
    // here: building its paragraphs in one list and then moving them into the blocks
    // held them three times over; the scan fills the blocks directly, when looked at.
    const bool large = inserted_bytes > LAZY_EDIT_CHUNKS * scan_chunk_;
    if (large || (!index_.complete() && byte_start + removed_bytes >= index_.scanned_bytes())) {
        // The edit reaches the part not split yet, or is left to the scan: forget the
        // scanned paragraphs from the first it touches on; they are scanned again from
        // the new text when looked at.
        if (byte_start < index_.scanned_bytes() || (large && index_.complete())) {
            ParagraphIndex::Position first = index_.by_byte(byte_start);
            // pieces are scanned again from the start of their paragraph
            while (first.paragraph > 0 && index_.at(first.paragraph - 1).piece)
                first = index_.position(first.paragraph - 1);
            if (first.paragraph == 0) {
                rebuild();
                return;
            }
            index_.truncate(first.paragraph);
        }
        index_.set_tail(now.size(), source_->char_count());
        return;
    }
    ParagraphIndex::Position first = index_.by_byte(byte_start);
    ParagraphIndex::Position last = removed_bytes ? index_.by_byte(byte_start + removed_bytes - 1) : first;
    SplitText text = source_->text();
    // An edit in the first row of a piece can pull a word up into the row before it (the
    // text before the edit is unchanged, so the old rows still tell where that row ends).
    if (first.paragraph > 0 && index_.at(first.paragraph - 1).piece) {
        const ParagraphIndex::Paragraph& e = index_.at(first.paragraph);
        bool in_first_row = true;
        if (e.layout && e.layout->rows.size() >= 2 && byte_start >= first.byte_start) {
            std::size_t before = unicode::count_chars(text.substr(first.byte_start, byte_start - first.byte_start));
            in_first_row = before < e.layout->rows[1].glyph_begin;
        }
        if (in_first_row) first = index_.position(first.paragraph - 1);
    }
    std::size_t start = first.byte_start;
    std::size_t old_end = last.byte_start + index_.at(last.paragraph).bytes;
    if (old_end + inserted_bytes < removed_bytes || old_end - removed_bytes + inserted_bytes > text.size()) {
        rebuild(); // the announced edit does not fit the text
        return;
    }
    std::size_t new_end = old_end - removed_bytes + inserted_bytes;
    std::size_t last_p = last.paragraph;
    // A piece's end was a row start: the rows are checked to line up there when laid out.
    while (last_p + 1 < index_.size() && !index_.at(last_p).piece && (new_end == start || text[new_end - 1] != '\n')) {
        ++last_p;
        new_end += index_.at(last_p).bytes;
    }
    if (new_end > text.size()) {
        rebuild();
        return;
    }
    std::vector<ParagraphIndex::Paragraph> fresh;
    std::size_t pos = start;
    bool reaches_end = last_p + 1 == index_.size() && index_.complete();
    while (pos < new_end || (pos == new_end && reaches_end && (fresh.empty() || fresh.back().newline))) {
        std::size_t lf = text.find('\n', pos, new_end);
        std::size_t end = lf != SplitText::npos ? lf + 1 : new_end;
        ParagraphIndex::Paragraph p;
        p.bytes = end - pos;
        p.chars = unicode::count_chars(text.substr(pos, end - pos));
        p.newline = lf != SplitText::npos;
        p.height = row_height_;
        p.piece = lf == SplitText::npos && end == new_end && index_.at(last_p).piece;
        p.settled = !p.piece && p.bytes <= LONG_PARAGRAPH;
        fresh.push_back(std::move(p));
        if (!lf) break;
        pos = end;
    }
    index_.replace(first.paragraph, last_p, std::move(fresh));
    index_.set_tail(text.size(), source_->char_count());
}

// ---------------------------------------------------------------------------------------
// A LayoutJob as a source

namespace {

class JobSource final : public ParagraphSource {
public:
    JobSource(std::shared_ptr<const LayoutJob> job, FontSource& fonts, ParagraphCache& cache)
        : job_(std::move(job)), fonts_(fonts), cache_(cache), chars_(unicode::count_chars(job_->text)) {}

    SplitText text() const override { return SplitText(job_->text); }

    std::shared_ptr<const ParagraphLayout> layout(std::size_t b0, std::size_t b1, std::size_t,
                                                  BaseDirection base) override {
        std::vector<LayoutSection> local;
        TextFormat empty_format = job_->sections.empty() ? TextFormat{} : job_->sections.front().format;
        for (const LayoutSection& s : job_->sections) {
            if (s.byte_start <= b0) empty_format = s.format;
            std::size_t a = std::max(s.byte_start, b0), b = std::min(s.byte_end, b1);
            if (a < b) local.push_back(LayoutSection{a - b0, b - b0, s.format});
        }
        if (local.empty()) local.push_back(LayoutSection{0, b1 - b0, empty_format});
        std::uint64_t key = hash_bytes(job_->text.data() + b0, b1 - b0, 0x7a);
        for (const LayoutSection& s : local) key = hash_format(s.format, mix(mix(key, s.byte_start), s.byte_end));
        key = hash_format(empty_format, key);
        key = mix(mix(mix(mix(key, job_->wrap_width), job_->break_anywhere), job_->halign), base);
        if (auto hit = cache_.find(key)) return hit;
        auto made = std::make_shared<const ParagraphLayout>(
            layout_paragraph(fonts_, std::string_view(job_->text).substr(b0, b1 - b0), local, empty_format,
                             job_->wrap_width, job_->break_anywhere, job_->halign, base));
        cache_.insert(key, made);
        return made;
    }

    std::uint64_t content_hash(std::size_t b0, std::size_t b1, std::size_t, std::size_t) const override {
        return hash_bytes(job_->text.data() + b0, b1 - b0, 0x7b);
    }

    std::size_t char_count() const override { return chars_; }

    float estimated_row_height() const override {
        if (job_->sections.empty()) return 14.0f;
        const TextFormat& f = job_->sections.front().format;
        return f.line_height.value_or(f.size * 1.2f);
    }

private:
    std::shared_ptr<const LayoutJob> job_;
    FontSource& fonts_;
    ParagraphCache& cache_;
    std::size_t chars_;
};

}  // namespace

std::shared_ptr<ParagraphSource> job_source(std::shared_ptr<const LayoutJob> job, FontSource& fonts,
                                            ParagraphCache& cache) {
    return std::make_shared<JobSource>(std::move(job), fonts, cache);
}

}  // namespace orvek::gui
