/*
 * Checks how typeset_job turns a Document's styled runs into a LayoutJob, with sections per run or
 * part of a run, each carrying a font family, size, vertical alignment, strokes and colour. It
 * also checks how typeset turns that job into a galley through a TextSystem. Most tests use
 * FakeFonts, whose glyphs advance 7 points each, so widths and positions can be worked out by
 * hand. One test uses the installed fonts and is skipped outside CI when no colour emoji font
 * exists. Sizes come from 14 points by factors: 0.72 for super- and subscript and 0.8 for small
 * capitals.
 */
#include "layout/typeset.h"

#include <gtest/gtest.h>

#include "../gui/fake_font.h"
#include "../gui/missing_tool.h"
#include "document/unicode.h"

namespace orvek {
namespace {

using gui::FontFamily;
using gui::testing::FakeFonts;

constexpr ImU32 INK = IM_COL32(10, 20, 30, 255);

// Runs are pushed in order, each with one style for all of its text.
Document doc_of(std::initializer_list<std::pair<std::string, Style>> runs) {
    Document d;
    for (const auto& [text, style] : runs) push(d, text, style);
    return d;
}

// The sections of a request as (text, family key, size, valign) for readable failures.
struct Section {
    std::string text;
    std::string family;
    float size;
    gui::VAlign valign;
};
// Cuts each section's text out of the job by its byte range, so a failing check prints text rather
// than offsets.
std::vector<Section> sections(const gui::LayoutJob& job) {
    std::vector<Section> out;
    for (const auto& s : job.sections)
        out.push_back({job.text.substr(s.byte_start, s.byte_end - s.byte_start), s.format.family.key(),
                       s.format.size, s.format.valign});
    return out;
}

TEST(Typeset, FamilyAndSizePerRun) {
    struct Case {
        const char* name;
        bool monospace;
        Style style;
        std::string family;
        float size;
        gui::VAlign valign;
    };
    // Bold picks a named bold family and plain text the generic proportional or monospace one.
    // Both scripts shrink the size to 14 * 0.72 = 10.08, and with both flags set, superscript's
    // top alignment wins.
    const Case cases[] = {
        {"bold, proportional", false, BOLD, "name:editor-proportional-bold", 14, gui::VAlign::Bottom},
        {"bold, monospace", true, BOLD, "name:editor-monospace-bold", 14, gui::VAlign::Bottom},
        {"plain, monospace", true, 0, "monospace", 14, gui::VAlign::Bottom},
        {"plain, proportional", false, 0, "proportional", 14, gui::VAlign::Bottom},
        {"superscript", true, SUPERSCRIPT, "monospace", 10.08f, gui::VAlign::Top},
        {"subscript", true, SUBSCRIPT, "monospace", 10.08f, gui::VAlign::Bottom},
        {"both scripts: superscript wins", true, SUPERSCRIPT | SUBSCRIPT, "monospace", 10.08f, gui::VAlign::Top},
        {"bold superscript", false, BOLD | SUPERSCRIPT, "name:editor-proportional-bold", 10.08f, gui::VAlign::Top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.monospace = c.monospace;
        gui::LayoutJob job = typeset_job(layout, doc_of({{"Ab", c.style}}), 300, INK);
        ASSERT_EQ(job.sections.size(), 1u);
        const gui::TextFormat& f = job.sections[0].format;
        EXPECT_EQ(f.family.key(), c.family);
        EXPECT_NEAR(f.size, c.size, 1e-4);
        EXPECT_EQ(f.valign, c.valign);
        EXPECT_EQ(f.line_height, 20.0f);
        EXPECT_EQ(f.color, INK);
    }
}

TEST(Typeset, StrokesAndItalics) {
    gui::LayoutJob job = typeset_job(Layout{}, doc_of({{"a", UNDERLINE | ITALIC}, {"b", STRIKETHROUGH}, {"c", 0}}),
                                     300, INK);
    ASSERT_EQ(job.sections.size(), 3u);
    // Strokes are 1 point thick in the ink colour; a style without the flag leaves the stroke
    // invisible.
    EXPECT_EQ(job.sections[0].format.underline, (gui::Stroke{1.0f, INK}));
    EXPECT_TRUE(job.sections[0].format.italics);
    EXPECT_FALSE(job.sections[0].format.strikethrough.visible());
    EXPECT_EQ(job.sections[1].format.strikethrough, (gui::Stroke{1.0f, INK}));
    EXPECT_FALSE(job.sections[2].format.underline.visible());
    EXPECT_FALSE(job.sections[2].format.italics);
}

TEST(Typeset, SmallCapitals) {
    {
        SCOPED_TRACE("Straße");
        // Lowercase letters become capitals at 14 * 0.8 = 11.2 while the capital S keeps 14, so
        // Straße splits into two sections. ß becomes the single capital U+1E9E, which keeps the
        // count at six characters, one-for-one with the document.
        auto s = sections(typeset_job(Layout{}, doc_of({{"Straße", SMALL_CAPS}}), 300, INK));
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].text, "S");
        EXPECT_FLOAT_EQ(s[0].size, 14);
        EXPECT_EQ(s[1].text, "TRA\u1E9EE");
        EXPECT_FLOAT_EQ(s[1].size, 11.2f);
        EXPECT_EQ(unicode::count_chars(s[0].text + s[1].text), 6u);
    }
    {
        SCOPED_TRACE("superscript small capitals; multi-character uppercase stays");
        // With superscript the base size is 14 * 0.72 = 10.08 and small letters get 10.08 * 0.8.
        // The capital A and the space stay at the base size, which puts them in a section of their
        // own.
        auto s = sections(typeset_job(Layout{}, doc_of({{"ŉA b", SMALL_CAPS | SUPERSCRIPT}}), 300, INK));
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].text, "ŉ"); // its uppercase has two characters: shown unchanged, but small
        EXPECT_NEAR(s[0].size, 14 * 0.72 * 0.8, 1e-4);
        EXPECT_EQ(s[1].text, "A ");
        EXPECT_NEAR(s[1].size, 14 * 0.72, 1e-4);
        EXPECT_EQ(s[2].text, "B");
        EXPECT_NEAR(s[2].size, 14 * 0.72 * 0.8, 1e-4);
        EXPECT_EQ(s[2].valign, gui::VAlign::Top);
    }
}

// Man, zero-width joiner, woman, zero-width joiner, girl: one emoji, a family.
const std::string FAMILY = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
// Black flag, the tags "gbsct" and the cancel tag: the flag of Scotland.
const std::string SCOTLAND = "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F";

TEST(Typeset, InvisibleCharactersOneForOne) {
    struct Case {
        const char* name;
        bool show;
        Style style;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"shown as a diamond", true, 0, "a\u200Bb", "a\u25C7b"},
        {"hidden as a zero-width space", false, 0, "a\u200Bb\u0001", "a\u200Bb\u200B"},
        {"tab and no-break space stay", true, 0, "a\tb\u00A0c", "a\tb\u00A0c"},
        {"in small capitals too", true, SMALL_CAPS, "A\u200E", "A\u25C7"},
        // the joiners of an emoji sequence stay while hidden, so that it shows as one emoji
        {"family: joiners stay while hidden", false, 0, FAMILY, FAMILY},
        {"family: joiners shown as diamonds", true, 0, FAMILY, "\U0001F468\u25C7\U0001F469\u25C7\U0001F467"},
        {"family in small capitals", false, SMALL_CAPS, FAMILY, FAMILY},
        {"skin tone before the joiner", false, 0, "\U0001F469\U0001F3FD\u200D\U0001F4BB",
         "\U0001F469\U0001F3FD\u200D\U0001F4BB"},
        {"joiner between letters", false, 0, "a\u200Db", "a\u200Bb"},
        {"joiner after an emoji, before a letter", false, 0, "\U0001F468\u200Db", "\U0001F468\u200Bb"},
        {"joiner at the end of a run", false, 0, "\U0001F468\u200D", "\U0001F468\u200B"},
        {"tags of a flag", false, 0, SCOTLAND, SCOTLAND},
        {"tags without a flag", false, 0, "a\U000E0067\U000E007F", "a\u200B\u200B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        layout.show_invisible = c.show;
        gui::LayoutJob job = typeset_job(layout, doc_of({{c.text, c.style}}), 300, INK);
        // Each invisible character maps to exactly one shown character, either a diamond or a
        // zero-width space. Joiners and tags inside an emoji sequence are kept, so the sequence
        // stays one emoji.
        EXPECT_EQ(job.text, c.shown);
        gui::TextSystem text(std::make_unique<FakeFonts>());
        // Writing the text twice across a line feed checks the galley too: one glyph per
        // character, with the line feed alone giving none.
        Document d = doc_of({{c.text + "\n" + c.text, c.style}});
        auto g = typeset(layout, text, d, 300, INK);
        g->layout_all();
        std::size_t glyphs = 0;
        for (std::size_t r = 0; r < g->row_count(); ++r) glyphs += g->row(r).glyphs().size();
        EXPECT_EQ(glyphs, d.char_count() - 1); // every character but the line feed
    }
}

// The family emoji in the editor's own fonts: one colour glyph as wide as one emoji (not
// a man, a woman and a girl side by side), with a caret stop for each of its characters.
TEST(Typeset, EmojiFamilyIsOneGlyphWithRealFonts) {
    // The TextSystem's fonts must be HarfBuzzFonts here; a dynamic_cast of a reference throws if
    // they are not.
    gui::TextSystem text(gui::install_fonts(gui::default_font_definitions()));
    auto& fonts = dynamic_cast<gui::HarfBuzzFonts&>(text.fonts());
    if (!fonts.emoji_font(U'\U0001F468')) ORVEK_SKIP_UNLESS_CI("no colour emoji font installed");
    for (bool monospace : {true, false}) {
        SCOPED_TRACE(monospace ? "monospace" : "proportional");
        Layout layout;
        layout.monospace = monospace;
        Document man = doc_of({{"\U0001F468", 0}});
        auto single = typeset(layout, text, man, 300, INK);
        single->layout_all();
        const float one_emoji = single->row(0).width;
        ASSERT_GT(one_emoji, 5.0f);

        Document family = doc_of({{FAMILY, 0}});
        auto g = typeset(layout, text, family, 300, INK);
        g->layout_all();
        ASSERT_EQ(g->row_count(), 1u);
        gui::RowView row = g->row(0);
        // The five characters give five glyphs as caret stops but only one drawn glyph. That glyph
        // is about as wide as the single man, has a glyph ID of its own and is coloured in the
        // atlas.
        EXPECT_EQ(row.glyphs().size(), 5u);
        ASSERT_EQ(row.draw_glyphs().size(), 1u);
        EXPECT_NEAR(row.width, one_emoji, 0.5f);
        const gui::DrawGlyph& d = row.draw_glyphs()[0];
        EXPECT_NE(d.glyph_id, single->row(0).draw_glyphs()[0].glyph_id); // not the man alone
        EXPECT_TRUE(text.atlas()->glyph(d.font, d.glyph_id, d.size).color);
    }
}

// Overline rectangles, paired with the document's characters.
struct Overline {
    std::size_t row;
    float x0, x1, top;
};
// Rectangles are stored relative to their row, and adding row.min gives galley coordinates. Every
// overline is expected to be 1 point high and in ink.
std::vector<Overline> overlines(const gui::Galley& g) {
    std::vector<Overline> out;
    for (std::size_t r = 0; r < g.row_count(); ++r) {
        gui::RowView row = g.row(r);
        for (const gui::DecorationRect& rect : row.rects()) {
            EXPECT_FLOAT_EQ(rect.max.y - rect.min.y, 1.0f);
            EXPECT_EQ(rect.color, INK);
            out.push_back({r, row.min.x + rect.min.x, row.min.x + rect.max.x, row.min.y + rect.min.y});
        }
    }
    return out;
}

TEST(Typeset, OverlineOnAWrappedWordAndAcrossLineFeeds) {
    gui::TextSystem text(std::make_unique<FakeFonts>());
    Layout layout;
    // 7 points per character; 70 points hold 10 characters
    Document d = doc_of({{"abc ", 0}, {"defghijkl mn\nop", OVERLINE}, {"q", 0}});
    auto g = typeset(layout, text, d, 70, INK);
    auto lines = overlines(*g);
    // row 0 "abc defghij" cannot hold "defghijkl": rows "abc ", "defghijkl ", "mn", "opq"
    ASSERT_EQ(g->row_count(), 4u);
    ASSERT_EQ(lines.size(), 9u + 1 + 2 + 2); // the space after "kl" has a width too
    // There is one rect per overlined character, in order: 0 to 8 for defghijkl, 9 for the space,
    // 10 and 11 for mn, and 12 and 13 for op. The line feed, the plain "abc " and q get none, so
    // p's rect ends at 2 * 7 = 14.
    EXPECT_EQ(lines[0].row, 1u);
    EXPECT_FLOAT_EQ(lines[0].x0, 0);
    EXPECT_FLOAT_EQ(lines[0].x1, 7);
    EXPECT_EQ(lines[10].row, 2u);
    EXPECT_FLOAT_EQ(lines[10].x0, 0);
    EXPECT_EQ(lines[12].row, 3u); // "o" after the line feed is still overlined, "q" is not
    EXPECT_FLOAT_EQ(lines[13].x1, 14);
    // along the top of the ascent: bottom-aligned 14-point glyph in a 20-point row
    float baseline = 20 - 0.2f * 14;
    // Row 1 starts at y 20, the baseline lies 17.2 into it and the ascent is 0.8 * 14 = 11.2, so
    // the overline's top is 20 + 17.2 - 11.2 = 26.
    EXPECT_FLOAT_EQ(lines[0].top, 20 + baseline - 0.8f * 14);
}

// typeset adds the overlines as rects to the galley it returns. Laying out the job again through
// the TextSystem yields the plain layout, which must not have picked up those rects.
TEST(Typeset, OverlineLeavesTheCachedLayoutAlone) {
    gui::TextSystem text(std::make_unique<FakeFonts>());
    Document over = doc_of({{"ab", OVERLINE}});
    auto g = typeset(Layout{}, text, over, 300, INK);
    ASSERT_EQ(g->row(0).rects().size(), 2u);
    // the same text without overline comes from the cache entry of the plain layout
    gui::LayoutJob job = typeset_job(Layout{}, over, 300, INK);
    auto plain = text.layout(job);
    EXPECT_TRUE(plain->row(0).rects().empty());
}

TEST(Typeset, AlignmentInAWrapWidthOf400) {
    gui::TextSystem text(std::make_unique<FakeFonts>());
    Document d = doc_of({{"short\na longer line\n", 0}});
    // With FakeFonts the rows are 5 * 7 = 35 and 13 * 7 = 91 wide. Centred, "short" starts at 200
    // - 17.5 = 182.5; right-aligned, it starts at 400 - 35 = 365.
    for (Alignment a : {Alignment::Min, Alignment::Center, Alignment::Max}) {
        SCOPED_TRACE(static_cast<int>(a));
        Layout layout;
        layout.alignment = a;
        auto g = typeset(layout, text, d, 400, INK);
        for (std::size_t r = 0; r < 2; ++r) {
            gui::RowView row = g->row(r);
            switch (a) {
            case Alignment::Min:
                EXPECT_FLOAT_EQ(row.min.x, 0);
                break;
            case Alignment::Center:
                EXPECT_FLOAT_EQ(row.min.x + row.width / 2, 200);
                break;
            case Alignment::Max:
                EXPECT_FLOAT_EQ(row.min.x + row.width, 400);
                break;
            }
        }
        // Once rows are moved, the galley's horizontal bounds span the whole wrap width, from 0 to
        // 400.
        if (a != Alignment::Min) {
            EXPECT_FLOAT_EQ(g->min_x(), 0);
            EXPECT_FLOAT_EQ(g->max_x(), 400);
        }
    }
    // an infinite wrap width moves nothing
    Layout right;
    right.alignment = Alignment::Max;
    // With no finite width to align within, a right-aligned row ends at x 0.
    auto g = typeset(right, text, d, std::numeric_limits<float>::infinity(), INK);
    EXPECT_FLOAT_EQ(g->row(0).min.x + g->row(0).width, 0);
}

TEST(Typeset, EditsReLayOutOnlyTheTouchedParagraph) {
    auto fonts = std::make_unique<FakeFonts>();
    FakeFonts* counter = fonts.get();
    gui::TextSystem text(std::move(fonts));
    Document d;
    // The 200 one-line paragraphs alternate plain and bold, so each paragraph is one run and fits
    // in one row of width 500.
    for (int i = 0; i < 200; ++i) push(d, "paragraph " + std::to_string(i) + "\n", i % 2 ? BOLD : 0);
    auto g = typeset(Layout{}, text, d, 500, INK);
    g->for_each_row(0, 2000, [](const gui::RowView&) {});
    int before = counter->shape_calls;
    // type one character into paragraph 10, announced
    std::size_t at = d.text.find("paragraph 10\n") + 3; // ASCII: bytes are characters
    d.text.insert(at, "x");
    d.styles.insert(d.styles.begin() + static_cast<std::ptrdiff_t>(at), Style{0});
    // Text and styles are changed in step, keeping one style per byte, before note_edit tells the
    // TextSystem where the change was.
    text.note_edit(&d, at, 0, 1);
    auto again = typeset(Layout{}, text, d, 500, INK);
    // typeset hands back the same galley, updated in place, and only paragraph 10 is shaped again:
    // one call to the fake font.
    EXPECT_EQ(again.get(), g.get());
    again->for_each_row(0, 2000, [](const gui::RowView&) {});
    EXPECT_EQ(counter->shape_calls - before, 1); // the edited paragraph, one run
    std::string row;
    for (const gui::Glyph& glyph : again->row(10).glyphs()) unicode::append_utf8(row, glyph.chr);
    EXPECT_EQ(row, "parxagraph 10");
    // an unannounced change of the length is noticed as well
    push(d, "tail", 0);
    auto third = typeset(Layout{}, text, d, 500, INK);
    EXPECT_EQ(third->char_count(), d.char_count());
}

}  // namespace
}  // namespace orvek
