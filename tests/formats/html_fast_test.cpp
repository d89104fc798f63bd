// The direct reader of plain pages against the full parser: on every page it takes, it
// must build exactly the document the parser's tree gives, and every other page must
// reach the parser.
#include "formats/html_fast.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/html_export.h"
#include "formats/html_import.h"

namespace orvek {
namespace {

// The whole import (direct reader first) against the parser alone.
::testing::AssertionResult reads_like_the_parser(const std::string& page) {
    // read_html is the full import with the direct reader tried first, and read_html_parsed uses
    // the parser alone. They must fail alike with the same message, or succeed with equal text and
    // equal per-character styles.
    Result<Document> got = read_html(page);
    Result<Document> parsed = read_html_parsed(page);
    if (got.has_value() != parsed.has_value())
        return ::testing::AssertionFailure() << "one read failed, the other did not";
    if (!got) {
        if (got.error() == parsed.error()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << got.error() << " != " << parsed.error();
    }
    // Text is compared before styles so the failure can print both texts. A style mismatch prints
    // only the text, because styles have no readable form here.
    if (got->text != parsed->text)
        return ::testing::AssertionFailure() << "text\n  " << got->text << "\nvs\n  " << parsed->text;
    if (got->styles != parsed->styles)
        return ::testing::AssertionFailure() << "styles differ for text\n  " << got->text;
    return ::testing::AssertionSuccess();
}

// Random pages of the plain subset, now and then with one construct from outside it.
class PageMaker {
public:
    // One generator per seed makes each page reproducible: the seed printed by the test's trace
    // rebuilds the same page.
    explicit PageMaker(unsigned seed) : random_(seed) {}

    // Builds a doctype, then html and head with optional meta, title and style or link, then a
    // body of 1 to 12 content pieces. Optional white space goes between the parts. One page in
    // eight then gets a single construct from outside the plain subset.
    std::string page() {
        std::string out = pick({"<!DOCTYPE html>", "<!doctype html>", "<!DocType HTML>"});
        out += space();
        out += "<html" + attributes() + ">" + space();
        out += "<head>" + space() + pick({"<meta charset=\"utf-8\">", "<meta charset=utf-8 />", ""});
        out += space() + pick({"<title>T&amp;<i></title>", "<TITLE>x</TITLE>", ""}) + space();
        out += pick({"<style>p { x: y } </b></style>", "<link rel=\"stylesheet\" href=\"a.css\">", ""});
        out += space() + "</head>" + space();
        out += "<body" + attributes() + ">";
        // Each body starts with no paragraph open; content() reads this flag so it never nests a p
        // or div inside an open p.
        p_open_ = false;
        int pieces = 1 + below(12);
        for (int i = 0; i < pieces; ++i) out += content(0);
        out += "</body>" + space() + "</html>" + space();
        if (one_in(8)) out = outside_the_subset(out);
        return out;
    }

private:
    // Takes the generator's output modulo n, so n must be positive and the result lies in 0 to
    // n-1. one_in(n) is true when that result is 0.
    int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool one_in(int n) { return below(n) == 0; }
    std::string pick(std::initializer_list<const char*> options) {
        return *(options.begin() + below(static_cast<int>(options.size())));
    }

    // The empty string is listed twice, so two picks in six add no white space. The rest mix
    // spaces, line feeds, tabs and form feeds.
    std::string space() { return pick({"", "", " ", "\n", "\n\t ", "\f"}); }

    // Zero to two attributes, picked with repetition, so the same attribute can appear twice. The
    // options mix valid and invalid marker values, upper-case names, CSS declarations the reader
    // understands and ones it does not, bare attributes, and a value that contains '>'.
    std::string attributes() {
        std::string out;
        int count = below(3);
        for (int i = 0; i < count; ++i) {
            out += pick({" ", "\n  "});
            out += pick({"data-orvek-editor=\"1\"", "data-orvek-editor='1'", "data-orvek-editor=1",
                         "data-orvek-editor=\"2\"", "data-orvek-editor=\" 1\"", "DATA-ORVEK-EDITOR=\"1\"",
                         "style=\"font-weight: bold\"", "style='FONT-STYLE: Italic'",
                         "style=\"font-weight:700; font-style: normal\"", "style=\"font-weight: 550\"",
                         "style=\"text-decoration: underline overline\"", "style=\"vertical-align: super\"",
                         "style=\"vertical-align: sub\"", "style=\"font-variant: small-caps\"",
                         "style=\"text-decoration: line-through\"", "style=\"white-space: pre-wrap\"",
                         "style=\"nonsense\"", "style", "class=\"x\"", "lang=de", "hidden",
                         "title=\"a > b\""});
        }
        return out;
    }

    // One to five pieces of text. They mix words, white space, named and numeric character
    // references, bare ampersands, controls, multi-byte sequences and quotes.
    std::string text() {
        std::string out;
        int count = 1 + below(5);
        for (int i = 0; i < count; ++i) {
            out += pick({"Haus", "Grüße", " ", "  ", "\n", "\t", "\f", " \n ", "ä", "\xC2\xA0",
                         "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;", "&#228;", "&#xE4;",
                         "&#X1F600;", "&#9;", "&#10;", "& ", "a && b", "x", "😀", "\x01", "\x7F",
                         "\xC2\x85", "\xEF\xBF\xBE", "\xEE\x80\x80", "\xEF\xB7\x90", "z\"y'",
                         "a > b", "\xE2\x80\x8B"});
        }
        return out;
    }

    // Beyond depth 6, or one time in three, the content is plain text. Otherwise it is a br one
    // time in eight, or else an element with 0 to 3 children. Element names include upper-case
    // spellings, and lower is used only for comparisons.
    std::string content(int depth) {
        if (depth > 6 || one_in(3)) return text();
        if (one_in(8)) return pick({"<br>", "<br/>", "<BR>", "<br class=\"x\">"});
        static const char* names[] = {"p", "div", "b", "strong", "i", "em", "u", "s", "strike",
                                      "sup", "sub", "span", "SPAN", "P"};
        std::string name = names[below(static_cast<int>(std::size(names)))];
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool paragraph = lower == "p" || lower == "div";
        // A p or div inside an open p would close it: outside the subset.
        if (paragraph && p_open_) name = lower = "span";
        bool was_open = p_open_;
        if (lower == "p") p_open_ = true;
        std::string out = "<" + name + attributes() + ">";
        int children = below(4);
        for (int i = 0; i < children; ++i) out += content(depth + 1);
        out += "</" + name + ">";
        // Restoring the flag ends the paragraph state with the element, so siblings that follow a
        // closed p may again be p or div.
        p_open_ = was_open;
        return out;
    }

    // `page` with one thing the direct reader leaves to the parser.
    std::string outside_the_subset(std::string page) {
        std::size_t body = page.find("<body");
        std::size_t at = page.find('>', body) + 1;
        std::string insert = pick({"<!-- c -->", "<table><tr><td>x</td></tr></table>", "<p>a<p>b",
                                   "<b>unclosed", "</i>", "<script>x</script>", "&copy;", "&amp",
                                   "\r\n", "<h1>T</h1>", "<a href=\"x\">l</a>", "&#0;", "&#x80;",
                                   "<ul><li>x</li></ul>", "<span/>", "<b><p>x</b></p>", "< b",
                                   "<div title=\"a&amp;b\">x</div>", "&#xE101;", "&#xFFFF;", "a&b",
                                   "&brvbar", "&lt"});
        page.insert(at, insert);
        return page;
    }

    std::mt19937 random_;
    bool p_open_ = false;
};

// All 3000 pages must read alike along both paths. The counter records how many the direct reader
// took by itself.
TEST(HtmlFast, RandomPlainPagesReadLikeTheParser) {
    int direct = 0;
    constexpr int PAGES = 3000;
    for (unsigned seed = 1; seed <= PAGES; ++seed) {
        PageMaker maker(seed);
        std::string page = maker.page();
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + page);
        ASSERT_TRUE(reads_like_the_parser(page));
        if (read_html_fast(page)) ++direct;
    }
    // Most pages are plain; the test must exercise the direct reader, not only hand over.
    EXPECT_GT(direct, PAGES / 2);
}

// Exported pages of random documents: up to 11 pushes of pieces with any of the 256 style values.
// The direct reader must accept every page write_html makes, agree with the parser, and give back
// exactly the document that was written.
TEST(HtmlFast, ExportedPagesAreReadDirectly) {
    std::mt19937 random(5);
    const char* pieces[] = {"Haus ", "a<b&c>", "\n", "\n\n", "\t", "  ", "\x01", "\xEF\xBF\xBF",
                            "\xEE\x80\x80\xEE\x84\x81", "ü", " x "};
    for (int round = 0; round < 300; ++round) {
        Document document;
        // The count runs from 0 to 11, so empty documents are exported and read back too.
        int count = random() % 12;
        for (int i = 0; i < count; ++i)
            push(document, pieces[random() % std::size(pieces)], static_cast<Style>(random() % 256));
        std::string page = write_html(document);
        SCOPED_TRACE(page);
        std::optional<Document> direct = read_html_fast(page);
        ASSERT_TRUE(direct);
        EXPECT_TRUE(reads_like_the_parser(page));
        EXPECT_EQ(*direct, document);
    }
}

TEST(HtmlFast, FixturesReadLikeTheParser) {
    int files = 0;
    // ORVEK_FIXTURES is the build's fixture folder, and only .html files count. The final check
    // that files is above 0 stops a missing or empty folder from passing with no pages read.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ORVEK_FIXTURES) + "/html")) {
        if (entry.path().extension() != ".html") continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_TRUE(reads_like_the_parser(page));
    }
    EXPECT_GT(files, 0);
}

// Pages as the benchmark corpus and simple converters write them, and one just outside.
// Inputs the differential fuzz target found, read as it reads them: as a page, and as
// the body of a plain page.
TEST(HtmlFast, FuzzFindingsReadLikeTheParser) {
    int files = 0;
    const std::string folder = std::string(ORVEK_FIXTURES) + "/fuzz/html_differential";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".html") continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_TRUE(reads_like_the_parser(text));
        // The same finding read a second time as the body of a plain page. This sends it past the
        // head into the body handling of both readers.
        EXPECT_TRUE(reads_like_the_parser("<!doctype html><html><head><title>t</title></head><body>" + text +
                                          "</body></html>"));
    }
    EXPECT_GT(files, 0);
}

// direct says whether read_html_fast takes the page itself, and text is compared only when it
// does. A named reference outside the common ones, such as &uuml;, leaves the page to the parser
// even though both paths still agree.
TEST(HtmlFast, ReadsCommonPagesDirectly) {
    struct Case {
        const char* name;
        std::string page;
        bool direct;
        std::string text;
    };
    const Case cases[] = {
        {"corpus",
         "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Korpus 1m</title>\n</head>\n<body>\n<p>Ein <strong>fettes</strong> Wort<br>"
         "und <em><u>mehr</u></em> x<sup>2</sup>.</p>\n<p>Müller &amp; Söhne</p>\n"
         "</body>\n</html>\n",
         true, "Ein fettes Wort\nund mehr x2.\n\nMüller & Söhne"},
        {"spans with styles",
         "<!doctype html><html><head><title>t</title></head><body>"
         "<span style=\"font-weight: 700\">x</span></body></html>",
         true, "x"},
        {"a named reference beyond the common ones",
         "<!doctype html><html><head></head><body><p>M&uuml;ller</p></body></html>", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(reads_like_the_parser(c.page));
        std::optional<Document> direct = read_html_fast(c.page);
        ASSERT_EQ(direct.has_value(), c.direct);
        if (direct) {
            EXPECT_EQ(direct->text, c.text);
        }
    }
}

TEST(HtmlFast, ReferencesBeyondUnicodeBecomeReplacementCharacters) {
    // References just beyond U+10FFFF, in hex and decimal, and values far wider than 32 bits. Each
    // must become a single U+FFFD between "a" and "b".
    for (const char* reference : {"&#x110000;", "&#1114112;", "&#xFFFFFFFFFFFF;", "&#99999999999;"}) {
        SCOPED_TRACE(reference);
        std::string page = std::string("<!doctype html><html><head></head><body><p>a") +
                           reference + "b</p></body></html>";
        std::optional<Document> direct = read_html_fast(page);
        ASSERT_TRUE(direct);
        // The literal is split before "b" so that b is not read as another hex digit of the
        // escape.
        EXPECT_EQ(direct->text, "a\xEF\xBF\xBD" "b");
    }
}

// html is depth 0 and body 1, so the innermost of 127 spans sits at depth 128 and is still read
// directly.
TEST(HtmlFast, HandsOverTooDeepPages) {
    std::string page = "<!doctype html><html><head></head><body>";
    for (int i = 0; i < 127; ++i) page += "<span>";
    page += "x";
    for (int i = 0; i < 127; ++i) page += "</span>";
    page += "</body></html>";
    // Depth 128 for the innermost span (html 0, body 1) is still read directly.
    EXPECT_TRUE(read_html_fast(page));
    std::string deeper = page;
    deeper.insert(deeper.find("x"), "<b>y</b>");
    // Adding a b inside the innermost span reaches depth 129. The direct reader hands the page
    // over, and the full import then refuses it with the depth message.
    EXPECT_FALSE(read_html_fast(deeper));
    EXPECT_EQ(read_html(deeper).error(), "Das HTML-Dokument ist zu tief verschachtelt.");
}

// Pages on which the direct reader once gave another document than the parser. Each must
// now read alike, read directly or handed over.
TEST(HtmlFast, AgreesWithTheParserWhereTheyOnceDiffered) {
    // Wraps a head and a body into a minimal page with a doctype.
    auto page = [](const std::string& head, const std::string& body) {
        return "<!doctype html><html><head>" + head + "</head><body>" + body + "</body></html>";
    };
    struct Case {
        const char* name;
        std::string page;
    };
    // Each case only has to agree, whichever reader takes it. They cover custom element names that
    // start like known ones, a colon in a name, characters that are not CSS white space, controls
    // inside values and text, repeated attributes, and one element with 2000 attributes.
    const Case cases[] = {
        {"a custom element is no b", page("", "<b-x>fett</b>")},
        {"a custom element's end tag is no b's", page("", "<b>fett</b-x>x</b>")},
        {"a custom element in the head is no title", page("<title-x>Titel</title-x>", "x")},
        {"a name with a colon", page("", "<p:x>a</p:x>")},
        {"a vertical tab is no CSS white space", page("", "<p style=\"font-weight:bold\v\">x</p>")},
        {"NEL is no CSS white space", page("", "<p style=\"text-decoration:underline\xC2\x85\">x</p>")},
        {"a no-break space is no CSS white space",
         page("", "<p style=\"font-style:italic\xC2\xA0\">x</p>")},
        {"CSS white space around a value", page("", "<p style=\" font-weight : bold\t\n\f\">x</p>")},
        {"a control inside a keyword", page("", "<span style=\"font-weight:bo\x01ld\">x</span>")},
        {"a control in the marker", page("", "<div data-orvek-editor=\"1\x02\"> a  b</div>")},
        {"controls in text and attribute", page("", "<b style=\"x:\x01\">\x01y\x7F</b>")},
        {"a repeated attribute without a value drops the next value (found by fuzzing)",
         page("", "<p></p><span s=\"\"></span><sup } } style=\"font-style:italic\">2</sup>")},
        {"a repeated attribute with a value", page("", "<b style=\"font-style:italic\" STYLE=\"x\">y</b>")},
        {"many attributes", page("", "<p" + [] {
             // Builds 2000 valueless attributes " a0" to " a1999" for a single p start tag.
             std::string attributes;
             for (int i = 0; i < 2000; ++i) attributes += " a" + std::to_string(i);
             return attributes;
         }() + ">x</p>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(reads_like_the_parser(c.page));
    }
}

}  // namespace
}  // namespace orvek
