#include "gui/text_layout.h"

#include <gtest/gtest.h>

#include <random>

#include <unicode/ubidi.h>

#include "document/unicode.h"
#include "fake_font.h"
#include "missing_tool.h"
#include "gui/text_system.h"

namespace orvek::gui {
namespace {

using testing::FakeFonts;

TextFormat plain(float size = 14.0f) {
    TextFormat f;
    f.size = size;
    f.line_height = 20.0f;
    return f;
}

LayoutJob job_of(std::string text, float wrap = std::numeric_limits<float>::infinity(), HAlign h = HAlign::Min) {
    LayoutJob job;
    job.append(text, plain());
    job.wrap_width = wrap;
    job.halign = h;
    return job;
}

// The texts of the rows, from the caret stops.
std::vector<std::string> row_texts(const Galley& g) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < g.row_count(); ++r) {
        std::string s;
        for (const Glyph& glyph : g.row(r).glyphs()) unicode::append_utf8(s, glyph.chr);
        out.push_back(s);
    }
    return out;
}

class TextLayoutTest : public ::testing::Test {
protected:
    TextSystem text{std::make_unique<FakeFonts>()};
};

TEST_F(TextLayoutTest, RowsBreakAtWordsAndLineFeeds) {
    // 7 points per character at 14 points: 10 characters fit into 70 points
    struct Case {
        const char* name;
        std::string text;
        float wrap;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"no wrap", "alpha beta gamma", std::numeric_limits<float>::infinity(), {"alpha beta gamma"}},
        {"words", "alpha beta gamma", 70, {"alpha beta ", "gamma"}},
        {"a word one point too wide", "alpha betas gamma", 70, {"alpha ", "betas ", "gamma"}},
        {"spaces hang at the row end", "abcdefghij   k", 70, {"abcdefghij   ", "k"}},
        {"an over-long word breaks anywhere", "abcdefghijklmno pq", 70, {"abcdefghij", "klmno pq"}},
        {"line feeds end rows", "ab\n\ncd\n", 70, {"ab", "", "cd", ""}},
        {"empty text has one row", "", 70, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = text.layout(job_of(c.text, c.wrap));
        EXPECT_EQ(row_texts(*g), c.rows);
        std::size_t stops = 0;
        for (std::size_t r = 0; r < g->row_count(); ++r) stops += g->row(r).char_count;
        EXPECT_EQ(stops + std::count(c.text.begin(), c.text.end(), '\n'), unicode::count_chars(c.text));
        EXPECT_EQ(g->char_count(), unicode::count_chars(c.text));
        EXPECT_FLOAT_EQ(g->height(), 20.0f * static_cast<float>(c.rows.size()));
    }
}

TEST_F(TextLayoutTest, TabsReachTheNextTabStopOfTheirRow) {
    // a space is 7 points wide at 14 points: stops every 28 points from the row's start
    struct Case {
        const char* name;
        std::string text;
        float wrap;
        std::size_t row;
        std::size_t index;  // character in the row after the tab
        float x;            // its caret stop
        float tab_width;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"from the row start", "\tx", inf, 0, 1, 28, 28},
        {"within the first stop", "ab\tx", inf, 0, 3, 28, 14},
        {"just before a stop", "abc\tx", inf, 0, 4, 28, 7},
        {"at a stop: a whole stop further", "abcd\tx", inf, 0, 5, 56, 28},
        {"two tabs", "a\t\tx", inf, 0, 3, 56, 28},
        {"stops count from a wrapped row's start", "abcdefghi x\ty", 70, 1, 2, 28, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = text.layout(job_of(c.text, c.wrap));
        RowView row = g->row(c.row);
        ASSERT_GT(row.glyphs().size(), c.index);
        EXPECT_FLOAT_EQ(row.glyphs()[c.index].x, c.x);
        EXPECT_FLOAT_EQ(row.glyphs()[c.index - 1].advance, c.tab_width);
        EXPECT_EQ(row.glyphs()[c.index - 1].chr, U'\t');
        // the tab draws nothing: only the other characters have glyphs
        std::size_t tabs = std::count(c.text.begin(), c.text.end(), '\t');
        std::size_t drawn = 0;
        for (std::size_t r = 0; r < g->row_count(); ++r) drawn += g->row(r).draw_glyphs().size();
        EXPECT_EQ(drawn, unicode::count_chars(c.text) - tabs);
        // a click on the right half of the tab's gap goes after it
        EXPECT_EQ(g->nearest_char_in_row(c.row, c.x - 1), row.char_start + c.index);
    }
    // a bold tab uses the stops of its own font: 4 x 8.4 points
    LayoutJob job;
    TextFormat bold = plain();
    bold.family = FontFamily::named(PROPORTIONAL_BOLD);
    job.append("\t", bold);
    job.append("x", plain());
    auto g = text.layout(job);
    EXPECT_NEAR(g->row(0).glyphs()[1].x, 33.6f, 1e-4);
}

// The characters of a row from left to right, as drawn (by the left edges of their boxes).
std::u32string visual_order(const RowView& row) {
    std::vector<Glyph> glyphs(row.glyphs().begin(), row.glyphs().end());
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const Glyph& a, const Glyph& b) { return a.box_min() < b.box_min(); });
    std::u32string out;
    for (const Glyph& g : glyphs) out.push_back(g.chr);
    return out;
}

// ICU's visual order of a line of text (no characters outside the BMP).
std::u32string icu_visual_order(const std::u32string& text) {
    std::u16string utf16(text.begin(), text.end());
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
    std::vector<int32_t> map(utf16.size());
    ubidi_getVisualMap(bidi, map.data(), &status);
    ubidi_close(bidi);
    EXPECT_TRUE(U_SUCCESS(status));
    std::u32string out;
    for (int32_t logical : map) out.push_back(text[static_cast<std::size_t>(logical)]);
    return out;
}

TEST_F(TextLayoutTest, MixedDirectionsShowInTheBidiOrder) {
    const char* const lines[] = {
        "abc \u05D0\u05D1\u05D2 def",             // Hebrew inside German text
        "\u05D0\u05D1\u05D2 abc \u05D3\u05D4",      // a right-to-left line with Latin inside
        "Gr\u00FC\u00DFe \u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD!", // numbers stay left to right
        "\u0633\u0644\u0627\u0645 (x) \u0639",    // Arabic, brackets
        "plain Latin only",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        auto g = text.layout(job_of(line));
        RowView row = g->row(0);
        std::u32string chars;
        for (const Glyph& glyph : row.glyphs()) chars.push_back(glyph.chr);
        EXPECT_EQ(chars.size(), unicode::count_chars(line)); // caret stops stay in text order
        EXPECT_EQ(visual_order(row), icu_visual_order(chars));
        // every box lies inside the row, none overlaps another (all glyphs have a width here)
        std::vector<std::pair<float, float>> boxes;
        for (const Glyph& glyph : row.glyphs()) boxes.emplace_back(glyph.box_min(), glyph.box_max());
        std::sort(boxes.begin(), boxes.end());
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            EXPECT_GE(boxes[k].first, -1e-3f);
            if (k > 0) {
                EXPECT_NEAR(boxes[k].first, boxes[k - 1].second, 1e-3f);
            }
        }
        // a click beside a character's caret stop lands on that stop (at a change of
        // direction two stops share a place: either will do)
        for (std::size_t k = 0; k < row.glyphs().size(); ++k) {
            const Glyph& glyph = row.glyphs()[k];
            std::size_t hit = g->nearest_char_in_row(0, glyph.x + (glyph.rtl ? -1.0f : 1.0f));
            EXPECT_FLOAT_EQ(row.stop_x(hit - row.char_start), glyph.x) << "character " << k;
        }
    }
    // in right-to-left text the stop before a character is its right edge
    auto g = text.layout(job_of("\u05D0\u05D1"));
    RowView row = g->row(0);
    ASSERT_TRUE(row.glyphs()[0].rtl);
    EXPECT_FLOAT_EQ(row.glyphs()[0].x, 14);
    EXPECT_FLOAT_EQ(row.glyphs()[1].x, 7);
    EXPECT_FLOAT_EQ(g->char_rect(2).Min.x, 0); // the end of the text is at the left
}

TEST_F(TextLayoutTest, LookupsOnWrappedRows) {
    auto g = text.layout(job_of("alpha beta gamma\nxy", 70));
    ASSERT_EQ(row_texts(*g), (std::vector<std::string>{"alpha beta ", "gamma", "xy"}));
    // row of a character; the wrap point belongs to the upper row unless the next is preferred
    EXPECT_EQ(g->row_of_char(0), 0u);
    EXPECT_EQ(g->row_of_char(11), 0u);
    EXPECT_EQ(g->row_of_char(11, /*prefer_next_row=*/true), 1u);
    EXPECT_EQ(g->row_of_char(12), 1u);
    EXPECT_EQ(g->row_of_char(16), 1u); // before the line feed
    EXPECT_EQ(g->row_of_char(17), 2u);
    EXPECT_EQ(g->row_of_char(99), 2u);
    // rows by y
    EXPECT_EQ(g->row_at_y(-5), 0u);
    EXPECT_EQ(g->row_at_y(19.9f), 0u);
    EXPECT_EQ(g->row_at_y(20), 1u);
    EXPECT_EQ(g->row_at_y(500), 2u);
    // nearest caret stop to an x
    EXPECT_EQ(g->nearest_char_in_row(1, 0), 11u);
    EXPECT_EQ(g->nearest_char_in_row(1, 10), 12u); // 10 is nearer to 7 than to 14
    EXPECT_EQ(g->nearest_char_in_row(1, 11), 13u);
    EXPECT_EQ(g->nearest_char_in_row(1, 1e6f), 16u);
    EXPECT_EQ(g->nearest_char_in_row(2, 1e6f), 19u);
    EXPECT_EQ(g->char_at_point(ImVec2(15, 45)), 19u);
    // caret rectangles
    ImRect r = g->char_rect(13);
    EXPECT_FLOAT_EQ(r.Min.x, 14);
    EXPECT_FLOAT_EQ(r.Min.y, 20);
    EXPECT_FLOAT_EQ(r.Max.y, 40);
    EXPECT_FLOAT_EQ(g->char_rect(11).Min.x, 77); // end of the upper row
    EXPECT_FLOAT_EQ(g->char_rect(11, true).Min.x, 0);
    EXPECT_FLOAT_EQ(g->char_rect(19).Min.x, 14);
}

TEST_F(TextLayoutTest, AlignmentPlacesRowsAroundZero) {
    for (HAlign h : {HAlign::Min, HAlign::Center, HAlign::Max}) {
        SCOPED_TRACE(static_cast<int>(h));
        auto g = text.layout(job_of("ab\nabcd", 100, h));
        RowView a = g->row(0), b = g->row(1);
        float expect_a = h == HAlign::Min ? 0 : h == HAlign::Center ? -7 : -14;
        float expect_b = h == HAlign::Min ? 0 : h == HAlign::Center ? -14 : -28;
        EXPECT_FLOAT_EQ(a.min.x, expect_a);
        EXPECT_FLOAT_EQ(b.min.x, expect_b);
    }
}

TEST_F(TextLayoutTest, MultiCharacterClustersGiveEveryCharacterAStop) {
    // a shaper that merges "fi" into one glyph (a ligature) and a base with its mark
    class LigatureFonts final : public FontSource {
    public:
        FontId font_for(const FontFamily&, char32_t) override { return 0; }
        FontVMetrics metrics(FontId) override { return {}; }
        void shape(FontId, std::u32string_view p, std::size_t start, std::size_t length, std::uint32_t, bool,
                   std::vector<ShapeOutput>& out) override {
            for (std::size_t i = start; i < start + length; ++i) {
                auto cl = static_cast<std::uint32_t>(i);
                if (p[i] == U'f' && i + 1 < start + length && p[i + 1] == U'i') {
                    out.push_back({1, cl, 1.0f, 0, 0});
                    ++i;
                } else if (i + 1 < start + length && unicode::is_combining_mark(p[i + 1])) {
                    out.push_back({2, cl, 0.5f, 0, 0}); // precomposed glyph for base + mark
                    ++i;
                } else {
                    out.push_back({3, cl, 0.5f, 0, 0});
                }
            }
        }
    };
    TextSystem lig{std::make_unique<LigatureFonts>()};
    LayoutJob job;
    job.append("fie\u0301x", plain(10));
    auto g = lig.layout(job);
    auto glyphs = g->row(0).glyphs();
    ASSERT_EQ(glyphs.size(), 5u);
    const float xs[] = {0, 5, 10, 15, 15}; // f and i share the ligature; the mark sits after é's base
    const float adv[] = {5, 5, 5, 0, 5};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(glyphs[i].x, xs[i]);
        EXPECT_FLOAT_EQ(glyphs[i].advance, adv[i]);
    }
    EXPECT_EQ(g->row(0).draw_glyphs().size(), 3u);
}

TEST_F(TextLayoutTest, SectionsKeepTheirSizeAndVerticalPlace) {
    LayoutJob job;
    TextFormat top = plain(10);
    top.valign = VAlign::Top;
    job.append("a", plain(14));
    job.append("b", top);
    job.append("c", plain(10));
    auto g = text.layout(job);
    auto glyphs = g->row(0).glyphs();
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_FLOAT_EQ(glyphs[0].baseline, 20 - 0.2f * 14); // bottom-aligned
    EXPECT_FLOAT_EQ(glyphs[1].baseline, 0.8f * 10);      // top-aligned
    EXPECT_FLOAT_EQ(glyphs[2].baseline, 20 - 0.2f * 10);
    EXPECT_FLOAT_EQ(glyphs[1].x, 7);
    EXPECT_FLOAT_EQ(glyphs[2].x, 12);
}

TEST_F(TextLayoutTest, UnderlineAndStrikeThroughSpanTheirSection) {
    LayoutJob job;
    TextFormat u = plain();
    u.underline = Stroke{1.0f, IM_COL32(1, 2, 3, 255)};
    u.strikethrough = Stroke{1.0f, IM_COL32(1, 2, 3, 255)};
    job.append("ab", plain());
    job.append("cd", u);
    auto g = text.layout(job);
    auto rects = g->row(0).rects();
    ASSERT_EQ(rects.size(), 2u);
    for (const DecorationRect& r : rects) {
        EXPECT_FLOAT_EQ(r.min.x, 14);
        EXPECT_FLOAT_EQ(r.max.x, 28);
        EXPECT_FLOAT_EQ(r.max.y - r.min.y, 1.0f);
    }
    EXPECT_GT(rects[0].min.y, rects[1].min.y); // underline below the strike-through
}

// The lazy galley over a long text.
class CountingSource final : public ParagraphSource {
public:
    CountingSource(std::string& text, FontSource& fonts, float wrap = 70) : text_(text), fonts_(fonts), wrap_(wrap) {}
    SplitText text() const override { return SplitText(text_); }
    std::shared_ptr<const ParagraphLayout> layout(std::size_t b0, std::size_t b1, std::size_t,
                                                  BaseDirection base) override {
        ++layouts;
        LayoutSection s{0, b1 - b0, plain()};
        return std::make_shared<const ParagraphLayout>(layout_paragraph(
            fonts_, std::string_view(text_).substr(b0, b1 - b0), {&s, 1}, plain(), wrap_, false, HAlign::Min, base));
    }
    std::uint64_t content_hash(std::size_t b0, std::size_t b1, std::size_t, std::size_t) const override {
        return hash_bytes(text_.data() + b0, b1 - b0);
    }
    float estimated_row_height() const override { return 20; }
    std::size_t char_count() const override { return unicode::count_chars(text_); }
    int layouts = 0;

private:
    std::string& text_;
    FontSource& fonts_;
    float wrap_;
};

std::string numbered_lines(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

TEST(LazyGalley, LaysOutOnlyWhatIsLookedAt) {
    FakeFonts fonts;
    std::string text = numbered_lines(100000);
    auto source = std::make_shared<CountingSource>(text, fonts);
    Galley g(source, 20);
    EXPECT_EQ(source->layouts, 0);
    EXPECT_EQ(g.paragraph_count(), 100001u);
    EXPECT_FLOAT_EQ(g.height(), 20.0f * 100001);
    int rows = 0;
    g.for_each_row(1000000, 1000000 + 400, [&](const RowView&) { ++rows; });
    EXPECT_EQ(rows, 21);
    EXPECT_LE(source->layouts, 22);
    EXPECT_EQ(g.row_of_char(g.char_count() - 1), 99999u); // the last line feed
    EXPECT_EQ(g.row_of_char(g.char_count()), 100000u);    // the empty line after it
    std::size_t c = g.char_at_point(ImVec2(0, 20.0f * 50000 + 5));
    EXPECT_EQ(g.row_of_char(c), 50000u);
}

class AnnouncedEdits : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AnnouncedEdits, MatchAFreshLayout) {
    // random edits, announced; the index must equal one built from scratch each time.
    // With a small scan chunk most edits meet the part of the text not split yet.
    FakeFonts fonts;
    std::mt19937 rng(12345);
    SCOPED_TRACE("seed 12345");
    std::string text = numbered_lines(2000);
    auto source = std::make_shared<CountingSource>(text, fonts);
    Galley g(source, 20, GetParam());
    const char* pieces[] = {"x", "\n", "ab\ncd", "\n\n", "é", "long words that wrap over the width "};
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
        while (at < text.size() && !unicode::is_char_start(static_cast<unsigned char>(text[at]))) ++at;
        std::size_t remove = std::uniform_int_distribution<std::size_t>(0, 3)(rng);
        std::size_t end = std::min(text.size(), at + remove);
        while (end < text.size() && !unicode::is_char_start(static_cast<unsigned char>(text[end]))) ++end;
        std::string insert = (step % 3 == 0) ? "" : pieces[rng() % 6];
        text.replace(at, end - at, insert);
        g.apply_edit(at, end - at, insert.size());
        g.row(std::uniform_int_distribution<std::size_t>(0, g.row_count() - 1)(rng)); // lay out something
        if (step % 20 == 0 || text.size() < 50) {
            Galley fresh(std::make_shared<CountingSource>(text, fonts), 20);
            ASSERT_EQ(g.paragraph_count(), fresh.paragraph_count());
            ASSERT_EQ(g.char_count(), fresh.char_count());
            fresh.layout_all();
            g.layout_all();
            ASSERT_EQ(g.row_count(), fresh.row_count());
            for (std::size_t r = 0; r < fresh.row_count(); r += 37) {
                ASSERT_EQ(g.row(r).char_start, fresh.row(r).char_start) << r;
                ASSERT_EQ(g.row(r).char_count, fresh.row(r).char_count) << r;
            }
        }
        ASSERT_EQ(g.index().total_bytes(), text.size());
        ASSERT_EQ(g.char_count(), unicode::count_chars(text));
    }
    // removing everything leaves one empty paragraph
    std::size_t all = text.size();
    text.clear();
    g.apply_edit(0, all, 0);
    EXPECT_EQ(g.paragraph_count(), 1u);
    EXPECT_EQ(g.row(0).char_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(LazyGalley, AnnouncedEdits, ::testing::Values(std::size_t{1} << 18, std::size_t{64}));

TEST(LazyGalley, ScansOnlyAsFarAsLookedAt) {
    FakeFonts fonts;
    std::string text = numbered_lines(100000);
    Galley g(std::make_shared<CountingSource>(text, fonts), 20, 4096);
    g.row(10);
    EXPECT_LT(g.index().scanned_bytes(), 10000u);
    EXPECT_EQ(g.char_count(), text.size());
    EXPECT_GT(g.height(), 20.0f * 90000); // the rest is estimated
    ParagraphIndex::Position last_line = g.paragraph_of_char(text.size() - 3);
    EXPECT_EQ(last_line.paragraph, 99999u);
    EXPECT_EQ(text.substr(last_line.byte_start), "line 99999\n");
    EXPECT_EQ(g.row(g.row_of_char(text.size() - 1)).paragraph_index, 99999u);
    EXPECT_TRUE(g.index().complete());
    EXPECT_FLOAT_EQ(g.height(), 20.0f * 100001);
}

// A large announced edit (a document replaced whole, a replace-all) is not split into
// paragraphs at once: the index forgets from the edit on and the scan takes it up when it
// is looked at, with the same result as a fresh layout.
TEST(LazyGalley, ALargeEditIsLeftToTheScan) {
    FakeFonts fonts;
    std::string text = numbered_lines(20000);
    Galley g(std::make_shared<CountingSource>(text, fonts), 20, 4096);
    EXPECT_EQ(g.paragraph_count(), 20001u);
    ASSERT_TRUE(g.index().complete());

    const std::size_t middle = text.find("line 10000\n");
    const std::string block = numbered_lines(5000);
    text.insert(middle, block);
    g.apply_edit(middle, 0, block.size());
    EXPECT_FALSE(g.index().complete());
    EXPECT_LE(g.index().scanned_bytes(), middle);
    EXPECT_EQ(g.index().total_bytes(), text.size());
    EXPECT_EQ(g.char_count(), text.size());

    const std::size_t old_size = text.size();
    text = numbered_lines(30000);
    g.apply_edit(0, old_size, text.size());
    EXPECT_EQ(g.index().scanned_bytes(), 0u);
    g.row(3);
    EXPECT_LT(g.index().scanned_bytes(), 10000u);

    Galley fresh(std::make_shared<CountingSource>(text, fonts), 20);
    EXPECT_EQ(g.paragraph_count(), fresh.paragraph_count());
    EXPECT_EQ(g.row_count(), fresh.row_count());
    for (std::size_t r = 0; r < fresh.row_count(); r += 997) EXPECT_EQ(g.row(r).char_start, fresh.row(r).char_start) << r;
}

TEST(LazyGalley, ScrollingThroughEverythingKeepsOnlyRecentLayouts) {
    FakeFonts fonts;
    std::string text = numbered_lines(30000);
    auto source = std::make_shared<CountingSource>(text, fonts);
    Galley g(source, 20);
    RowView first = g.row(0);
    g.layout_all();
    std::size_t kept = 0;
    for (std::size_t p = 0; p < g.paragraph_count(); ++p) kept += g.index().at(p).layout != nullptr;
    EXPECT_LE(kept, 20000u);
    EXPECT_EQ(first.glyphs()[0].chr, U'l'); // a view keeps its paragraph alive
    EXPECT_FLOAT_EQ(g.height(), 20.0f * 30001);
    int before = source->layouts;
    EXPECT_EQ(g.row(5).char_count, 6u); // "line 5": laid out again on demand
    EXPECT_EQ(source->layouts, before + 1);
}

// About `bytes` of words of varied length without a line feed, with accents and
// combining marks, and now and then a word longer than a row.
std::string one_paragraph(std::size_t bytes, std::mt19937& rng) {
    static const char* const WORDS[] = {"a", "Straße", "über", "e\u0301te", "lorem", "ipsum", "dolor", "x",
                                        "sit", "amet", "consectetur", "überlangeswortohneendeimmerweiter"};
    std::string s;
    s.reserve(bytes + 64);
    while (s.size() < bytes) {
        s += WORDS[rng() % 12];
        s += rng() % 9 == 0 ? "  " : " ";
    }
    return s;
}

// Rows, their places and every caret stop of two galleys laid out completely.
void expect_same_layout(const Galley& got, const Galley& want) {
    ASSERT_EQ(got.row_count(), want.row_count());
    ASSERT_EQ(got.paragraph_count(), want.paragraph_count());
    for (std::size_t r = 0; r < want.row_count(); ++r) {
        RowView a = got.row(r), b = want.row(r);
        ASSERT_EQ(a.char_start, b.char_start) << "row " << r;
        ASSERT_EQ(a.char_count, b.char_count) << "row " << r;
        ASSERT_EQ(a.paragraph_index, b.paragraph_index) << "row " << r;
        ASSERT_EQ(a.ends_with_newline, b.ends_with_newline) << "row " << r;
        ASSERT_EQ(a.min.x, b.min.x) << "row " << r;
        ASSERT_EQ(a.min.y, b.min.y) << "row " << r;
        ASSERT_EQ(a.width, b.width) << "row " << r;
        std::span<const Glyph> ga = a.glyphs(), gb = b.glyphs();
        for (std::size_t k = 0; k < gb.size(); ++k) {
            ASSERT_EQ(ga[k].chr, gb[k].chr) << "row " << r << " glyph " << k;
            ASSERT_EQ(ga[k].x, gb[k].x) << "row " << r << " glyph " << k;
            ASSERT_EQ(ga[k].advance, gb[k].advance) << "row " << r << " glyph " << k;
        }
        std::span<const DrawGlyph> da = a.draw_glyphs(), db = b.draw_glyphs();
        ASSERT_EQ(da.size(), db.size()) << "row " << r;
        for (std::size_t k = 0; k < db.size(); ++k) ASSERT_NEAR(da[k].x, db[k].x, 1e-3) << "row " << r;
    }
}

TEST(LongParagraph, EditsMatchAFreshLayout) {
    // One paragraph of 2 MB, kept as pieces; random one-character edits anywhere, each
    // followed by a look at the caret's row (which lays out the pieces up to it).
    FakeFonts fonts;
    std::mt19937 rng(777);
    SCOPED_TRACE("seed 777");
    std::string text = one_paragraph(std::size_t{2} << 20, rng);
    auto source = std::make_shared<CountingSource>(text, fonts, 700);
    Galley g(source, 20);
    const char* inserts[] = {"x", " ", "é", "\u0301", "\n"};
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        // mostly near the middle, where the pieces already exist, sometimes anywhere
        std::size_t at = step % 4 == 0 ? std::uniform_int_distribution<std::size_t>(0, text.size())(rng)
                                       : text.size() / 2 + rng() % 20000;
        while (at < text.size() && !unicode::is_char_start(static_cast<unsigned char>(text[at]))) ++at;
        std::size_t end = at;
        std::string insert;
        if (step % 3 == 0 && at < text.size()) {
            unicode::decode(text, end); // remove one character
        } else {
            insert = inserts[step % 17 == 5 ? 4 : rng() % 4];
        }
        text.replace(at, end - at, insert);
        g.apply_edit(at, end - at, insert.size());
        std::size_t caret = unicode::count_chars(std::string_view(text).substr(0, at));
        RowView row = g.row(g.row_of_char(caret));
        ASSERT_LE(row.char_start, caret);
        if (step % 15 == 14) {
            Galley fresh(std::make_shared<CountingSource>(text, fonts, 700), 20);
            fresh.layout_all();
            g.layout_all();
            expect_same_layout(g, fresh);
            ASSERT_EQ(g.char_at_point(ImVec2(333, 20.0f * 777 + 3)), fresh.char_at_point(ImVec2(333, 20.0f * 777 + 3)));
            ASSERT_EQ(g.char_rect(caret).Min.x, fresh.char_rect(caret).Min.x);
            ASSERT_EQ(g.char_rect(caret).Min.y, fresh.char_rect(caret).Min.y);
        }
    }
}

TEST(LongParagraph, KeepsOnlyPiecesNearWhatWasLookedAt) {
    FakeFonts fonts;
    std::mt19937 rng(5);
    std::string text = one_paragraph(std::size_t{4} << 20, rng);
    auto source = std::make_shared<CountingSource>(text, fonts, 700);
    Galley g(source, 20);
    g.row(3);
    EXPECT_LE(source->layouts, 3); // not the whole paragraph
    EXPECT_GT(g.height(), 20.0f * 30000); // the rest at an estimate
    g.layout_all();
    std::size_t kept = 0;
    for (std::size_t p = 0; p < g.index().size(); ++p) {
        if (g.index().at(p).layout) kept += g.index().at(p).layout->glyphs.size();
    }
    EXPECT_LE(kept, std::size_t{1} << 21); // far less than the 4 million characters
    // the caret at the boundary of two pieces belongs to the upper row unless asked
    ASSERT_GT(g.index().size(), 2u);
    std::size_t boundary = g.index().position(1).char_start;
    std::size_t upper = g.row_of_char(boundary);
    EXPECT_EQ(g.row_of_char(boundary, true), upper + 1);
    EXPECT_EQ(g.row(upper + 1).char_start, boundary);
    EXPECT_EQ(g.char_rect(boundary).Min.y, g.row(upper).min.y);
}

TEST(LongParagraph, AJumpFarIntoItLaysOutOnlyNearTheTarget) {
    // A 4 MB paragraph is about 8000 pieces: a jump to its end (Ctrl+End) or to a point
    // of the scroll bar lays out a few of them, and once everything is laid out the rows
    // are those of a fresh layout (the claims at the jumps were checked and mended).
    FakeFonts fonts;
    std::mt19937 rng(99);
    std::string text = one_paragraph(std::size_t{4} << 20, rng);
    auto source = std::make_shared<CountingSource>(text, fonts, 700);
    Galley g(source, 20);
    std::size_t last = unicode::count_chars(text);
    RowView end = g.row(g.row_of_char(last));
    EXPECT_EQ(end.char_start + end.char_count, last);
    EXPECT_LE(source->layouts, 40);
    int before = source->layouts;
    std::size_t middle = g.row_at_y(g.height() * 0.6f);
    RowView row = g.row(middle);
    EXPECT_GT(row.char_start, last / 2);
    EXPECT_LE(source->layouts - before, 40);
    Galley fresh(std::make_shared<CountingSource>(text, fonts, 700), 20);
    fresh.layout_all();
    g.layout_all();
    expect_same_layout(g, fresh);
}

TEST(LongParagraph, PiecesTakeTheDirectionOfTheirParagraph) {
    // A right-to-left paragraph of 200 KB whose middle holds only Latin words: every piece
    // is laid out right to left and its rows end at the wrap width.
    FakeFonts fonts;
    std::mt19937 rng(11);
    std::string text = "\u05D0\u05D1 " + one_paragraph(200000, rng) + "\nLatin";
    auto source = std::make_shared<CountingSource>(text, fonts, 700);
    Galley g(source, 20);
    std::size_t middle = g.row_of_char(60000);
    RowView row = g.row(middle);
    ASSERT_GT(g.index().size(), 3u); // kept as pieces
    EXPECT_TRUE(row.paragraph->rtl);
    EXPECT_NEAR(row.min.x + row.width, 700, 1e-3);
    EXPECT_FALSE(g.row(g.row_count() - 1).paragraph->rtl); // the next paragraph is Latin
    // a Latin letter before the Hebrew one turns the whole paragraph left to right
    text.insert(0, "x");
    g.apply_edit(0, 0, 1);
    g.next_generation(); // the next frame
    row = g.row(g.row_of_char(60000));
    EXPECT_FALSE(row.paragraph->rtl);
    EXPECT_EQ(row.min.x, 0);
}

TEST(LazyGalley, UnannouncedChangesAreFound) {
    FakeFonts fonts;
    std::string text = "abc\ndef\nghi";
    auto source = std::make_shared<CountingSource>(text, fonts);
    Galley g(source, 20);
    g.layout_all();
    // same length, same line feeds: the content check of the next generation finds it
    text[5] = 'X';
    g.next_generation();
    EXPECT_EQ(g.row(1).glyphs()[1].chr, U'X');
    // a line feed moved: the index is rebuilt from the text
    text = "abcd\nef\nghi";
    g.next_generation();
    EXPECT_EQ(row_texts(g), (std::vector<std::string>{"abcd", "ef", "ghi"}));
}

// Real fonts: DejaVu through HarfBuzz.
class RealFontsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { system_ = new TextSystem(install_fonts(default_font_definitions())); }
    static void TearDownTestSuite() {
        delete system_;
        system_ = nullptr;
    }
    static TextSystem* system_;
};
TextSystem* RealFontsTest::system_ = nullptr;

TEST_F(RealFontsTest, CombiningMarksSitOnTheirBase) {
    for (const char* word : {"\u0251\u0303", "\u0259\u0306", "t\u032A"}) { // ɑ̃ ə̆ t̪
        SCOPED_TRACE(word);
        LayoutJob job;
        job.append(word, plain(32));
        auto g = system_->layout(job);
        RowView row = g->row(0);
        ASSERT_EQ(row.glyphs().size(), 2u);
        const Glyph& base = row.glyphs()[0];
        const Glyph& mark = row.glyphs()[1];
        EXPECT_GT(base.advance, 0);
        EXPECT_FLOAT_EQ(mark.advance, 0);
        EXPECT_FLOAT_EQ(mark.x, base.x + base.advance); // the mark's stop right after its base
        ASSERT_EQ(row.draw_glyphs().size(), 2u);
        // the middle of the mark's ink (its bitmap in the atlas) lies over the base
        const DrawGlyph& d = row.draw_glyphs()[1];
        const AtlasGlyph& ink = system_->atlas()->glyph(d.font, d.glyph_id, d.size);
        ASSERT_GT(ink.size.x, 0);
        float mark_middle = d.x + ink.offset.x + ink.size.x / 2;
        EXPECT_GT(mark_middle, base.x);
        EXPECT_LT(mark_middle, base.x + base.advance);
    }
}

// The palette shows an enclosing mark on a dotted circle. DejaVu has the circle but not
// the marks: the pair comes from one font that has both, which draws the mark around
// the circle (not beside it, over the next button).
TEST_F(RealFontsTest, EnclosingMarksSurroundTheirBase) {
    auto& fonts = dynamic_cast<HarfBuzzFonts&>(system_->fonts());
    for (const char* pair : {"\u25CC\u20DD", "\u25CC\u20DE", "\u25CC\u20DF", "\u25CC\u20E0", "\u25CC\u20E2",
                             "\u25CC\u20E3", "\u25CC\u20E4"}) {
        SCOPED_TRACE(pair);
        LayoutJob job;
        job.append(pair, plain(25.6f));
        std::u32string chars;
        for (std::size_t pos = 0; pos < job.text.size();) chars.push_back(unicode::decode(job.text, pos));
        if (!FontFallback().find_all(chars)) ORVEK_SKIP_UNLESS_CI("no installed font has the circle and the mark");
        RowView row = system_->layout(job)->row(0);
        ASSERT_EQ(row.glyphs().size(), 2u);
        if (row.draw_glyphs().size() == 1) { // the font has the pair as one glyph
            EXPECT_NE(row.draw_glyphs()[0].glyph_id, 0u);
            continue;
        }
        ASSERT_EQ(row.draw_glyphs().size(), 2u);
        const DrawGlyph& base = row.draw_glyphs()[0];
        const DrawGlyph& mark = row.draw_glyphs()[1];
        EXPECT_EQ(base.font, mark.font) << fonts.font_path(base.font) << " / " << fonts.font_path(mark.font);
        EXPECT_NE(mark.glyph_id, 0u);
        // the circle's ink lies inside the mark's, centred within a tenth of the size
        const AtlasGlyph& b = system_->atlas()->glyph(base.font, base.glyph_id, base.size);
        const AtlasGlyph& m = system_->atlas()->glyph(mark.font, mark.glyph_id, mark.size);
        ASSERT_GT(m.size.x, 0);
        float base_mid = base.x + b.offset.x + b.size.x / 2, mark_mid = mark.x + m.offset.x + m.size.x / 2;
        EXPECT_NEAR(mark_mid, base_mid, 2.6f);
        EXPECT_LE(mark.x + m.offset.x, base.x + b.offset.x + 1);
        EXPECT_GE(mark.x + m.offset.x + m.size.x, base.x + b.offset.x + b.size.x - 1);
    }
}

// An enclosing mark on a letter between two others: it surrounds its letter (not beside
// it, "a○"), and the letter takes the room the mark needs, so the mark reaches into
// neither neighbour.
TEST_F(RealFontsTest, EnclosingMarksOnALetterSurroundItAndLeaveTheNeighboursFree) {
    for (const char* mark : {"\u20DD", "\u20DE", "\u20DF", "\u20E0", "\u20E2", "\u20E3", "\u20E4"}) {
        const std::string text = std::string("xa") + mark + "y";
        SCOPED_TRACE(text);
        std::u32string chars{U'a'};
        std::size_t at = 0;
        chars.push_back(unicode::decode(mark, at));
        if (!FontFallback().find_all(chars)) ORVEK_SKIP_UNLESS_CI("no installed font has the letter and the mark");
        LayoutJob job;
        job.append(text, plain(25.6f));
        RowView row = system_->layout(job)->row(0);
        ASSERT_EQ(row.glyphs().size(), 4u);
        std::vector<ImRect> inks;
        for (const DrawGlyph& d : row.draw_glyphs()) {
            const AtlasGlyph& g = system_->atlas()->glyph(d.font, d.glyph_id, d.size);
            inks.emplace_back(d.x + g.offset.x, 0, d.x + g.offset.x + g.size.x, 1);
        }
        if (inks.size() == 3) continue;  // the font has the letter with its mark as one glyph
        ASSERT_EQ(inks.size(), 4u);
        const ImRect &x = inks[0], &a = inks[1], &m = inks[2], &y = inks[3];
        EXPECT_NEAR((m.Min.x + m.Max.x) / 2, (a.Min.x + a.Max.x) / 2, 2.6f) << "the mark is not around its letter";
        // (a pixel for the rounding of the glyphs' bitmaps)
        EXPECT_GE(m.Min.x, x.Max.x - 1) << "the mark reaches into the letter before";
        EXPECT_LE(m.Max.x, y.Min.x + 1) << "the mark reaches into the letter after";
    }
}

TEST_F(RealFontsTest, NoLigaturesAndFallbackPerCharacter) {
    LayoutJob job;
    job.append("fi \u2200\u21D2", plain(20)); // ∀ ⇒ from the family or its fallbacks
    auto g = system_->layout(job);
    RowView row = g->row(0);
    ASSERT_EQ(row.glyphs().size(), 5u);
    EXPECT_EQ(row.draw_glyphs().size(), 5u);
    for (const DrawGlyph& d : row.draw_glyphs()) EXPECT_NE(d.glyph_id, 0u); // no missing-glyph box
    EXPECT_GT(row.glyphs()[1].x, row.glyphs()[0].x);
}

TEST_F(RealFontsTest, CharactersTheFamilyLacksComeFromAnInstalledFont) {
    // Devanagari is not in DejaVu; fonts-noto-core has it
    if (!FontFallback().find(U'\u0915')) ORVEK_SKIP_UNLESS_CI("no installed font has U+0915");
    auto& fonts = dynamic_cast<HarfBuzzFonts&>(system_->fonts());
    LayoutJob job;
    job.append("a\u0915", plain(24)); // a क
    auto g = system_->layout(job);
    RowView row = g->row(0);
    ASSERT_EQ(row.draw_glyphs().size(), 2u);
    const DrawGlyph& latin = row.draw_glyphs()[0];
    const DrawGlyph& ka = row.draw_glyphs()[1];
    EXPECT_NE(fonts.font_path(latin.font).find("DejaVuSans"), std::string::npos); // Latin as before
    EXPECT_NE(ka.font, latin.font);
    EXPECT_EQ(fonts.font_path(ka.font).find("DejaVu"), std::string::npos);
    EXPECT_NE(ka.glyph_id, 0u); // not the missing-glyph box
    EXPECT_GT(row.glyphs()[1].advance, 0);
    const AtlasGlyph& ink = system_->atlas()->glyph(ka.font, ka.glyph_id, ka.size);
    EXPECT_GT(ink.size.x, 0);
    // the bold family falls back the same way
    LayoutJob bold;
    TextFormat f = plain(24);
    f.family = FontFamily::named(PROPORTIONAL_BOLD);
    bold.append("\u0915", f);
    EXPECT_EQ(system_->layout(bold)->row(0).draw_glyphs()[0].font, ka.font);
}

TEST_F(RealFontsTest, ArabicLettersJoinAndRunRightToLeft) {
    const std::u32string word = U"\u0628\u064A\u062A"; // بيت: initial, medial, final forms
    std::string utf8;
    for (char32_t c : word) unicode::append_utf8(utf8, c);
    LayoutJob job;
    job.append(utf8, plain(24));
    auto g = system_->layout(job);
    RowView row = g->row(0);
    ASSERT_EQ(row.draw_glyphs().size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        std::string alone;
        unicode::append_utf8(alone, word[k]);
        LayoutJob isolated;
        isolated.append(alone, plain(24));
        auto gi = system_->layout(isolated);
        ASSERT_EQ(gi->row(0).draw_glyphs().size(), 1u);
        const DrawGlyph& single = gi->row(0).draw_glyphs()[0];
        EXPECT_NE(single.glyph_id, 0u);
        // the glyph drawn for letter k: the one inside its box
        const Glyph& box = row.glyphs()[k];
        EXPECT_TRUE(box.rtl);
        const DrawGlyph* drawn = nullptr;
        for (const DrawGlyph& d : row.draw_glyphs())
            if (d.x >= box.box_min() - 0.5f && d.x < box.box_max() - 0.5f) drawn = &d;
        ASSERT_NE(drawn, nullptr);
        EXPECT_NE(drawn->glyph_id, single.glyph_id); // a joining form, not the isolated one
    }
    // the first letter is the rightmost
    EXPECT_GT(row.glyphs()[0].box_min(), row.glyphs()[1].box_min());
    EXPECT_GT(row.glyphs()[1].box_min(), row.glyphs()[2].box_min());
}

TEST_F(RealFontsTest, RightToLeftParagraphsStartAtTheRight) {
    // Hebrew words wrapped at 200 points: every row's ink ends at the wrap width, and the
    // space at the end of a wrapped row hangs at its left, beyond the ink
    std::string words;
    for (int i = 0; i < 12; ++i) words += "\u05E9\u05DC\u05D5\u05DD ";
    LayoutJob job;
    job.wrap_width = 200;
    job.append(words + "abc", plain(20));
    auto g = system_->layout(job);
    ASSERT_GT(g->row_count(), 2u);
    for (std::size_t r = 0; r < g->row_count(); ++r) {
        SCOPED_TRACE(r);
        RowView row = g->row(r);
        EXPECT_TRUE(row.paragraph->rtl);
        EXPECT_NEAR(row.min.x + row.width, 200, 1e-3);
        if (r + 1 == g->row_count()) continue;
        std::span<const Glyph> glyphs = row.glyphs();
        const Glyph& space = glyphs.back();
        ASSERT_EQ(space.chr, U' ');
        for (const Glyph& other : glyphs.first(glyphs.size() - 1))
            EXPECT_LE(space.box_max(), other.box_min() + 1e-3f);
    }
    // a paragraph that starts with a Latin letter stays at the left
    LayoutJob latin;
    latin.wrap_width = 200;
    latin.append("abc \u05E9\u05DC\u05D5\u05DD", plain(20));
    RowView row = system_->layout(latin)->row(0);
    EXPECT_FALSE(row.paragraph->rtl);
    EXPECT_EQ(row.min.x, 0);
}

TEST_F(RealFontsTest, EmojiComeInColourAndSequencesStayWhole) {
    auto& fonts = dynamic_cast<HarfBuzzFonts&>(system_->fonts());
    if (!fonts.emoji_font(U'\U0001F600')) ORVEK_SKIP_UNLESS_CI("no colour emoji font installed");
    struct Case {
        const char* text;
        std::size_t glyphs; // drawn
    } cases[] = {
        {"\U0001F600", 1},                         // a face
        {"\U0001F44D\U0001F3FD", 1},               // thumbs up, skin tone
        {"\U0001F469\u200D\U0001F4BB", 1},         // woman + ZWJ + laptop: technologist
        {"\U0001F1E9\U0001F1EA", 1},               // a flag from two regional indicators
        {"\u2764\uFE0F", 1},                       // a heart asked for in emoji style
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LayoutJob job;
        job.append(c.text, plain(24));
        RowView row = system_->layout(job)->row(0);
        ASSERT_EQ(row.draw_glyphs().size(), c.glyphs);
        const DrawGlyph& d = row.draw_glyphs()[0];
        EXPECT_NE(d.glyph_id, 0u);
        const AtlasGlyph& ink = system_->atlas()->glyph(d.font, d.glyph_id, d.size);
        EXPECT_TRUE(ink.color);
        // scaled from the font's large bitmap to about the size asked for
        EXPECT_GT(ink.size.y, 15);
        EXPECT_LT(ink.size.y, 40);
        // some texel of it is neither white nor transparent
        bool colored = false;
        const auto& px = system_->atlas()->pixels();
        int x0 = static_cast<int>(ink.uv_min.x * system_->atlas()->width());
        int y0 = static_cast<int>(ink.uv_min.y * system_->atlas()->height());
        for (int y = 0; y < static_cast<int>(ink.size.y) && !colored; ++y)
            for (int x = 0; x < static_cast<int>(ink.size.x) && !colored; ++x) {
                std::uint32_t p = px[static_cast<std::size_t>(y0 + y) * system_->atlas()->width() + x0 + x];
                colored = (p >> 24) > 128 && (p & 0xFFFFFF) != 0xFFFFFF;
            }
        EXPECT_TRUE(colored);
    }
    // the text style of the heart stays with the text font
    LayoutJob text_heart;
    text_heart.append("\u2764", plain(24));
    const DrawGlyph& d = system_->layout(text_heart)->row(0).draw_glyphs()[0];
    EXPECT_FALSE(system_->atlas()->glyph(d.font, d.glyph_id, d.size).color);
}

TEST_F(RealFontsTest, AtlasRasterisesGlyphsAndKeepsAWhiteTexel) {
    GlyphAtlas* atlas = system_->atlas();
    ASSERT_NE(atlas, nullptr);
    LayoutJob job;
    job.append("Ag", plain(24));
    auto g = system_->layout(job);
    const DrawGlyph& a = g->row(0).draw_glyphs()[0];
    const AtlasGlyph& ag = atlas->glyph(a.font, a.glyph_id, a.size);
    EXPECT_GT(ag.size.x, 5);
    EXPECT_GT(ag.size.y, 10);
    EXPECT_LT(ag.offset.y, 0); // above the baseline
    EXPECT_EQ(&ag, &atlas->glyph(a.font, a.glyph_id, a.size)); // rasterised once
    ImVec2 w = atlas->white_uv();
    auto px = atlas->pixels()[static_cast<std::size_t>(w.y * atlas->height()) * atlas->width() +
                              static_cast<std::size_t>(w.x * atlas->width())];
    EXPECT_EQ(px, 0xFFFFFFFFu);
    EXPECT_TRUE(atlas->dirty());
}

}  // namespace
}  // namespace orvek::gui
