// Typesetting rules: families, sizes, small capitals, invisible characters, overlines,
// alignment; and the document as a lazily laid-out galley.
#include "layout/typeset.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cmath>

#include "document/unicode.h"

namespace orvek {

namespace {

constexpr float SCRIPT_SCALE = 0.72f;
constexpr float SMALL_CAPS_SCALE = 0.8f;

gui::TextFormat run_format(Style style, const Layout& layout, ImU32 color) {
    gui::TextFormat f;
    if (style & BOLD) {
        f.family = gui::FontFamily::named(layout.monospace ? gui::MONOSPACE_BOLD : gui::PROPORTIONAL_BOLD);
    } else {
        f.family = layout.monospace ? gui::FontFamily::monospace() : gui::FontFamily::proportional();
    }
    f.size = layout.font_size;
    f.valign = gui::VAlign::Bottom;
    if (style & SUPERSCRIPT) {
        f.size *= SCRIPT_SCALE;
        f.valign = gui::VAlign::Top;
    } else if (style & SUBSCRIPT) {
        f.size *= SCRIPT_SCALE;
    }
    f.line_height = layout.line_height;
    f.color = color;
    f.italics = (style & ITALIC) != 0;
    if (style & UNDERLINE) f.underline = gui::Stroke{1.0f, color};
    if (style & STRIKETHROUGH) f.strikethrough = gui::Stroke{1.0f, color};
    return f;
}

bool replaced(char32_t c) { return unicode::is_invisible(c) && !unicode::is_white_space(c); }

bool pictographic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC); }

// Whether the invisible character `c` holds an emoji sequence together: a zero-width
// joiner between two pictographs (a variation selector or skin tone may follow the
// first), or a tag character of a flag's tag sequence (black flag, tags, cancel tag).
// `before` is the text of the run before it, `after` the text after it. While invisible
// characters are hidden such a character stays, so that the colour font forms the one
// emoji of the sequence (a zero-width space in its place would show each part and allow a
// line break inside it); on its own it is drawn with no width either way.
bool joins_emoji(char32_t c, std::string_view before, std::string_view after) {
    if (c == U'\u200D') {
        char32_t prev = 0;
        for (std::size_t pos = before.size(); pos > 0;) {
            pos = unicode::previous_char(before, pos);
            prev = unicode::char_at(before, pos);
            if (prev != U'\uFE0F' && (prev < 0x1F3FB || prev > 0x1F3FF)) break;
        }
        return pictographic(prev) && !after.empty() && pictographic(unicode::char_at(after, 0));
    }
    if (c >= 0xE0020 && c <= 0xE007F) {
        // a subdivision flag has a handful of tags; a longer row of them is no flag
        constexpr int MAX_TAGS = 32;
        std::size_t pos = before.size();
        for (int seen = 0; pos > 0 && seen <= MAX_TAGS; ++seen) {
            pos = unicode::previous_char(before, pos);
            char32_t prev = unicode::char_at(before, pos);
            if (prev == 0x1F3F4) return true;
            if (prev < 0xE0020 || prev > 0xE007E) return false;
        }
    }
    return false;
}

// The character at text[pos, next) as it is shown.
char32_t shown_as(char32_t c, std::string_view text, std::size_t pos, std::size_t next, char32_t substitute) {
    if (!replaced(c)) return c;
    if (substitute == INVISIBLE_HIDDEN && joins_emoji(c, text.substr(0, pos), text.substr(next))) return c;
    return substitute;
}

// The single-character uppercase form of a lowercase letter, or the letter itself.
char32_t small_capital(char32_t c) {
    if (c == U'\u00DF') return U'\u1E9E';
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToUpper(dst, 8, src, src_len, "", &status);
    if (U_FAILURE(status) || len <= 0) return c;
    UChar32 first = 0;
    int32_t i = 0;
    U16_NEXT(dst, i, len, first);
    return i == len ? static_cast<char32_t>(first) : c;
}

}  // namespace

void append_run(gui::LayoutJob& job, std::string_view text, Style style, const Layout& layout, ImU32 color) {
    gui::TextFormat format = run_format(style, layout, color);
    char32_t substitute = layout.show_invisible ? INVISIBLE_SHOWN : INVISIBLE_HIDDEN;
    if (!(style & SMALL_CAPS)) {
        bool any = false;
        for (std::size_t pos = 0; pos < text.size() && !any;) any = replaced(unicode::decode(text, pos));
        if (!any) {
            job.append(text, format);
            return;
        }
        std::string shown;
        shown.reserve(text.size());
        for (std::size_t pos = 0; pos < text.size();) {
            std::size_t start = pos;
            char32_t c = unicode::decode(text, pos);
            unicode::append_utf8(shown, shown_as(c, text, start, pos, substitute));
        }
        job.append(shown, format);
        return;
    }
    gui::TextFormat small = format;
    small.size *= SMALL_CAPS_SCALE;
    std::string full_text, small_text;
    bool in_small = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        char32_t c = unicode::decode(text, pos);
        bool lower = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
        if (lower != in_small) {
            // the kind changes: hand over what was collected of the other kind
            // (an empty section would be harmless; none is made)
            if (in_small && !small_text.empty()) job.append(small_text, small);
            if (!in_small && !full_text.empty()) job.append(full_text, format);
            small_text.clear();
            full_text.clear();
            in_small = lower;
        }
        if (lower) unicode::append_utf8(small_text, small_capital(c));
        else unicode::append_utf8(full_text, shown_as(c, text, start, pos, substitute));
    }
    if (!full_text.empty()) job.append(full_text, format);
    if (!small_text.empty()) job.append(small_text, small);
}

namespace {

gui::HAlign halign_of(Alignment a) {
    switch (a) {
    case Alignment::Min:
        return gui::HAlign::Min;
    case Alignment::Center:
        return gui::HAlign::Center;
    case Alignment::Max:
        return gui::HAlign::Max;
    }
    return gui::HAlign::Min;
}

gui::LayoutJob empty_job(const Layout& layout, float wrap_width) {
    gui::LayoutJob job;
    job.wrap_width = wrap_width;
    job.break_anywhere = false;
    job.halign = halign_of(layout.alignment);
    return job;
}

// Adds the overline rectangles to a copy of a paragraph's layout: along the top of the
// ascent of each overlined glyph with a width, 1 point high, in the text colour.
std::shared_ptr<const gui::ParagraphLayout> with_overlines(const gui::ParagraphLayout& plain,
                                                           std::span<const Style> styles, ImU32 color) {
    auto copy = std::make_shared<gui::ParagraphLayout>(plain);
    copy->rects.clear();
    for (gui::ParagraphRow& row : copy->rows) {
        auto begin = static_cast<std::uint32_t>(copy->rects.size());
        copy->rects.insert(copy->rects.end(), plain.rects.begin() + row.rect_begin, plain.rects.begin() + row.rect_end);
        for (std::uint32_t g = row.glyph_begin; g < row.glyph_end; ++g) {
            const gui::Glyph& glyph = plain.glyphs[g];
            if (!(styles[g] & OVERLINE) || !(glyph.advance > 0)) continue;
            float top = glyph.baseline - glyph.ascent;
            copy->rects.push_back({ImVec2(glyph.x, top), ImVec2(glyph.x + glyph.advance, top + 1.0f), color});
        }
        row.rect_begin = begin;
        row.rect_end = static_cast<std::uint32_t>(copy->rects.size());
    }
    return copy;
}

// The paragraphs of a document, typeset on demand.
class DocumentSource final : public gui::ParagraphSource {
public:
    DocumentSource(const Document& doc, const Layout& layout, float wrap_width, ImU32 color, gui::TextSystem& text)
        : doc_(doc), layout_(layout), wrap_(wrap_width), color_(color), text_(text) {
        params_ = gui::hash_bytes(&layout_.font_size, sizeof(float), 0x33);
        params_ = gui::hash_bytes(&layout_.line_height, sizeof(float), params_);
        bool flags[2] = {layout_.monospace, layout_.show_invisible};
        params_ = gui::hash_bytes(flags, sizeof flags, params_);
        params_ = gui::hash_bytes(&layout_.alignment, sizeof layout_.alignment, params_);
        params_ = gui::hash_bytes(&wrap_, sizeof wrap_, params_);
        params_ = gui::hash_bytes(&color_, sizeof color_, params_);
    }

    // The document's text as it lies around its gap: a frame never joins it.
    SplitText text() const override { return doc_.text.split(); }

    std::uint64_t content_hash(std::size_t b0, std::size_t b1, std::size_t c0, std::size_t chars) const override {
        std::string text_scratch;
        std::string_view bytes = doc_.text.piece(b0, b1 - b0, text_scratch);
        std::uint64_t h = gui::hash_bytes(bytes.data(), bytes.size(), params_);
        if (c0 + chars > doc_.styles.size()) return h ^ 1; // never equal to a valid hash
        std::vector<Style> style_scratch;
        std::span<const Style> styles = style_piece(c0, chars, style_scratch);
        return gui::hash_bytes(styles.data(), styles.size(), h);
    }

    // The styles [c0, c0 + count) in one piece: in place, or copied when they span the gap.
    std::span<const Style> style_piece(std::size_t c0, std::size_t count, std::vector<Style>& scratch) const {
        auto parts = doc_.styles.parts(c0, count);
        if (parts.second.empty()) return parts.first;
        scratch.assign(parts.first.begin(), parts.first.end());
        scratch.insert(scratch.end(), parts.second.begin(), parts.second.end());
        return scratch;
    }

    std::shared_ptr<const gui::ParagraphLayout> layout(std::size_t b0, std::size_t b1, std::size_t c0,
                                                       gui::BaseDirection base) override {
        std::string para_scratch;
        std::string_view para = doc_.text.piece(b0, b1 - b0, para_scratch);
        std::size_t chars = unicode::count_chars(para);
        // A galley asked between an unannounced edit and the next typeset may see more
        // characters than styles; plain style then, until the next frame re-checks it.
        std::vector<Style> padded;
        std::span<const Style> styles;
        if (c0 + chars <= doc_.styles.size()) {
            styles = style_piece(c0, chars, padded);
        } else {
            padded.assign(chars, Style{0});
            for (std::size_t i = 0; c0 + i < doc_.styles.size() && i < chars; ++i) padded[i] = doc_.styles[c0 + i];
            styles = padded;
        }
        std::uint64_t key = gui::hash_bytes(&base, sizeof base, content_hash(b0, b1, c0, chars));
        std::shared_ptr<const gui::ParagraphLayout> plain = text_.paragraph_cache().find(key);
        if (!plain) {
            gui::LayoutJob job = empty_job(layout_, wrap_);
            std::size_t run_start = 0, pos = 0, i = 0;
            while (pos < para.size()) {
                std::size_t next = pos;
                unicode::decode(para, next);
                if (i > 0 && styles[i] != styles[i - 1]) {
                    append_run(job, para.substr(run_start, pos - run_start), styles[i - 1], layout_, color_);
                    run_start = pos;
                }
                pos = next;
                ++i;
            }
            if (pos > run_start) append_run(job, para.substr(run_start), styles[i - 1], layout_, color_);
            gui::TextFormat empty_format = run_format(0, layout_, color_);
            plain = std::make_shared<const gui::ParagraphLayout>(gui::layout_paragraph(
                text_.fonts(), job.text, job.sections, empty_format, wrap_, false, job.halign, base));
            text_.paragraph_cache().insert(key, plain);
        }
        for (Style s : styles) {
            if (s & OVERLINE) return with_overlines(*plain, styles, color_);
        }
        return plain;
    }

    float estimated_row_height() const override { return layout_.line_height; }
    std::size_t char_count() const override { return doc_.styles.size(); }

private:
    const Document& doc_;
    Layout layout_;
    float wrap_;
    ImU32 color_;
    gui::TextSystem& text_;
    std::uint64_t params_ = 0;
};

}  // namespace

gui::LayoutJob typeset_job(const Layout& layout, const Document& doc, float wrap_width, ImU32 text_color) {
    gui::LayoutJob job = empty_job(layout, wrap_width);
    for (const Run& run : runs(doc)) append_run(job, run.text, run.style, layout, text_color);
    return job;
}

std::shared_ptr<const gui::Galley> typeset(const Layout& layout, gui::TextSystem& text, const Document& doc,
                                           float wrap_width, ImU32 text_color) {
    DocumentSource probe(doc, layout, wrap_width, text_color, text);
    std::uint64_t key = probe.content_hash(0, 0, 0, 0) ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&doc));
    std::shared_ptr<gui::Galley> galley = text.persistent_galley(&doc, key, [&] {
        auto source = std::make_shared<DocumentSource>(doc, layout, wrap_width, text_color, text);
        auto g = std::make_shared<gui::Galley>(source, layout.line_height);
        float shift = layout.alignment == Alignment::Center ? wrap_width / 2
                      : layout.alignment == Alignment::Max  ? wrap_width
                                                            : 0.0f;
        if (std::isfinite(shift) && shift > 0) {
            g->set_x_shift(shift);
            g->set_extent(0, wrap_width);
        }
        return g;
    });
    if (galley->index().total_bytes() != doc.text.size() || galley->index().total_chars() != doc.styles.size())
        galley->rebuild();
    galley->next_generation();
    return galley;
}

std::shared_ptr<const gui::Galley> typeset(const Layout& layout, gui::TextSystem& text, const Document& doc,
                                           float wrap_width) {
    ImU32 color = ImGui::GetCurrentContext() ? ImGui::GetColorU32(ImGuiCol_Text) : IM_COL32(255, 255, 255, 255);
    return typeset(layout, text, doc, wrap_width, color);
}

}  // namespace orvek
