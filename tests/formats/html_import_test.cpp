/*
 * Tests the full HTML import. read_html reads snippets and fixture pages into documents, which are
 * compared with make_document; refused elements, excessive depth and too costly pages must give
 * the exact message. Several tables cover CSS declarations, element names, white-space collapsing
 * and numeric character references, including values the parser computes wrongly. One test works
 * below read_html: it swaps a text node's bytes in a Gumbo tree and walks the tree with
 * HtmlContent directly. The last test reads the hostile pages from hostile_inputs and expects each
 * to be refused or read.
 */
#include "formats/html_import.h"

#include <gumbo.h>

#include <gtest/gtest.h>

#include "document/unicode.h"
#include "formats/transfer.h"
#include "formats_test_support.h"
#include "hostile_inputs.h"

namespace orvek {
namespace {

using test::make_document;

// Records a failed read together with its message and returns an empty document, so the caller's
// comparison still runs instead of dereferencing an empty result.
Document read_ok(const std::string& html) {
    Result<Document> document = read_html(html);
    EXPECT_TRUE(document) << document.error();
    return document ? *document : Document{};
}

// nested(2, "<div>", "</div>") gives "<div><div>x</div></div>", with levels copies of open around
// a single x.
std::string nested(int levels, const std::string& open, const std::string& close) {
    std::string html;
    for (int i = 0; i < levels; ++i) html += open;
    html += "x";
    for (int i = 0; i < levels; ++i) html += close;
    return html;
}

// Snippets without html, head or body tags, so each one goes through the parser's own insertion of
// those elements.
TEST(HtmlImport, ForeignPagesReadLikeABrowserLaysThemOut) {
    struct Case {
        const char* name;
        std::string html;
        Document expected;
    };
    // Weight 550 is plain while 700 and +0600 are bold, so the threshold lies between them. 65536,
    // 700.5, -700 and an empty value clear the bold inherited from b rather than being ignored,
    // which is why "bcde" is plain. A later declaration overrides an earlier one and the element's
    // own meaning. text-decoration none removes nothing, and sup inside sub switches to
    // superscript. Outside a marker div, white space collapses and is trimmed, while a no-break
    // space stays.
    const Case cases[] = {
        {"two paragraphs", "<p>a</p><p>b</p>", make_document({{"a\n\nb", 0}})},
        {"white space collapses and is trimmed", "<p>  Hello\n   world  </p>",
         make_document({{"Hello world", 0}})},
        {"no space after a br", "a<br>  b", make_document({{"a\nb", 0}})},
        {"space keeps the style of its first white space", "<b>a </b>c",
         make_document({{"a ", BOLD}, {"c", 0}})},
        {"weight 700 is bold", "<span style=\"font-weight: 700\">x</span>",
         make_document({{"x", BOLD}})},
        {"weight 550 is not", "<span style=\"font-weight:550\">x</span>", make_document({{"x", 0}})},
        {"declaration in capitals", "<span style=\"FONT-WEIGHT : BOLD\">x</span>",
         make_document({{"x", BOLD}})},
        {"weight with plus, leading zeros", "<span style=\"font-weight:+0600\">x</span>",
         make_document({{"x", BOLD}})},
        {"weight out of range or fractional clears",
         "<b>a<span style=\"font-weight:65536\">b</span><span style=\"font-weight:700.5\">c</span>"
         "<span style=\"font-weight:-700\">d</span><span style=\"font-weight:\">e</span></b>",
         make_document({{"a", BOLD}, {"bcde", 0}})},
        {"declarations after the name win", "<b style=\"font-weight: normal\">x</b>",
         make_document({{"x", 0}})},
        {"later declaration wins", "<span style=\"font-style:italic;font-style:normal\">x</span>",
         make_document({{"x", 0}})},
        {"sup inside sub", "<sub>a<sup>b</sup></sub>",
         make_document({{"a", SUBSCRIPT}, {"b", SUPERSCRIPT}})},
        {"vertical-align", "<sup><span style=\"vertical-align: sub\">x</span></sup>",
         make_document({{"x", SUBSCRIPT}})},
        {"text-decoration none does not clear", "<u style=\"text-decoration: none\">x</u>",
         make_document({{"x", UNDERLINE}})},
        {"text-decoration words",
         "<span style=\"text-decoration-line: overline  line-through;x\">x</span>",
         make_document({{"x", OVERLINE | STRIKETHROUGH}})},
        {"small caps two ways",
         "<span style=\"font-variant:small-caps\">a</span><span style=\"font-variant-caps: "
         "small-caps\">b</span><span style=\"font-variant:normal\">c</span>",
         make_document({{"ab", SMALL_CAPS}, {"c", 0}})},
        {"oblique is italic", "<i>a<span style=\"font-style: oblique\">b</span></i>",
         make_document({{"ab", ITALIC}})},
        {"element names", "<strong>a</strong><em>b</em><strike>c</strike><del>d</del><s>e</s>",
         make_document({{"a", BOLD}, {"b", ITALIC}, {"cde", STRIKETHROUGH}})},
        {"table in head is skipped", "<head><title>t</title><script>x<table></script></head>z",
         make_document({{"z", 0}})},
        {"no-break space survives", "a \xC2\xA0 b&nbsp;c", make_document({{"a \xC2\xA0 b\xC2\xA0" "c", 0}})},
        {"marker value 2 collapses", "<div data-orvek-editor=\"2\">a   b</div>",
         make_document({{"a b", 0}})},
        {"marker keeps white space", "<div data-orvek-editor=\"1\">  a \n b  </div>",
         make_document({{"  a \n b  ", 0}})},
        {"heading and div separate paragraphs", "x<h1>T</h1><div>d</div>y",
         make_document({{"x\n\nT\n\nd\n\ny", 0}})},
        {"template content is not shown", "a<template><table></table>b</template>c",
         make_document({{"ac", 0}})},
        {"character references decoded", "&lt;&amp;&gt;&#x1F600;", make_document({{"<&>\xF0\x9F\x98\x80", 0}})},
        {"empty page", "", Document{}},
        {"only white space", " \n\t ", Document{}},
    };
    // Each case is named in the trace, and whole documents are compared, text and styles together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_ok(c.html), c.expected);
    }
}

// Numeric character references the parser gets wrong: it computes their value in an int,
// so a value beyond U+10FFFF wraps around (to a stray byte, to nothing, to "&", or to an
// ordinary character). The HTML standard turns every value beyond U+10FFFF (and
// surrogates, and zero) into U+FFFD; where references are not decoded (xmp, plaintext,
// comments) the text stays as written.
TEST(HtmlImport, CharacterReferencesOutOfRangeBecomeReplacementCharacters) {
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string FFFD = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string html;
        Document expected;
    };
    const Case cases[] = {
        // Found by fuzzing: a stray byte in the document, and an overflow in the restoring
        // of hidden control characters.
        {"fuzz: beyond U+10FFFF", "&#xAAAAAAAA;", make_document({{FFFD, 0}})},
        {"fuzz: after a control character", "\x01&#xAAAAAAAA", make_document({{"\x01" + FFFD, 0}})},
        {"just beyond U+10FFFF", "&#x110000;&#1114112;", make_document({{FFFD + FFFD, 0}})},
        {"largest character", "&#x10FFFD;", make_document({{"\xF4\x8F\xBF\xBD", 0}})},
        {"wraps to A", "&#x100000041;&#4294967361;", make_document({{FFFD + FFFD, 0}})},
        {"wraps to minus one", "a&#xFFFFFFFF;b", make_document({{"a" + FFFD + "b", 0}})},
        {"wraps to zero", "a&#x100000000;b&#x80000000;c", make_document({{"a" + FFFD + "b" + FFFD + "c", 0}})},
        {"zero and surrogates", "&#0;&#xD800;&#57343;", make_document({{FFFD + FFFD + FFFD, 0}})},
        {"leading zeros keep a small value", "&#x0000000000000041;&#00000000000066;", make_document({{"AB", 0}})},
        {"without semicolon, then text", "&#xAAAAAAAAz &#99999999999x",
         make_document({{FFFD + "z " + FFFD + "x", 0}})},
        {"one semicolon is part of the reference", "&#XAAAAAAAA;;", make_document({{FFFD + ";", 0}})},
        {"carries the style", "a <b>&#xAAAAAAAA;</b> c", make_document({{"a ", 0}, {FFFD, BOLD}, {" c", 0}})},
        {"in a textarea", "<textarea>&#xAAAAAAAA;</textarea>", make_document({{FFFD, 0}})},
        {"in a page of our own", "<div data-orvek-editor=\"1\">\x01 &#xAAAAAAAA; \x02</div>",
         make_document({{"\x01 " + FFFD + " \x02", 0}})},
        {"not decoded in xmp", "<xmp>&#xAAAAAAAA; &#X110000AAAA</xmp>",
         make_document({{"&#xAAAAAAAA; &#X110000AAAA", 0}})},
        {"not decoded in plaintext", "<plaintext>&#99999999999;", make_document({{"&#99999999999;", 0}})},
        {"in a comment or an attribute", "<!-- &#xAAAAAAAA; --><b title=\"&#xAAAAAAAA;\">x</b>",
         make_document({{"x", BOLD}})},
        {"private-use characters of the page stay",
         "\xEE\x80\x80\xEE\x90\x80&#x41;\xEE\x90\x82", make_document({{"\xEE\x80\x80\xEE\x90\x80" "A\xEE\x90\x82", 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = read_ok(c.html);
        // Validity is checked on its own so that a stray byte from a wrapped value shows up even
        // when the document also differs.
        EXPECT_TRUE(unicode::is_valid_utf8(document.text));
        EXPECT_EQ(document, c.expected);
    }
}

// Whatever the parser hands over, the document is valid UTF-8 with one style per
// character: a text node with malformed UTF-8 gets U+FFFD for each maximal bad sequence.
TEST(HtmlImport, MalformedTextFromTheParserBecomesReplacementCharacters) {
    const std::string FFFD = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"stray continuation byte", "a\xAA" "b", "a" + FFFD + "b"},
        {"two stray bytes", "\xAA\xBF", FFFD + FFFD},
        {"cut-off four-byte sequence", "\xF0\x9F\x98" "b", FFFD + "b"},
        {"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
        {"overlong", "\xC0\xAF" "x", FFFD + FFFD + "x"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"lead byte at the end", "\xE2\x82", FFFD},
        {"valid text untouched", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing "<b>x</b>" yields html with head and body as children 0 and 1. The body's first
        // child is the b element, and its first child is the text node whose bytes are swapped for
        // each case.
        GumboOutput* output = gumbo_parse("<b>x</b>");
        const GumboNode* body = static_cast<const GumboNode*>(output->root->v.element.children.data[1]);
        const GumboNode* bold = static_cast<const GumboNode*>(body->v.element.children.data[0]);
        auto* text = static_cast<GumboNode*>(bold->v.element.children.data[0]);
        ASSERT_EQ(text->type, GUMBO_NODE_TEXT);
        // The parser's pointer is kept and put back before the tree is destroyed, since the tree
        // owns that text and c.text belongs to the test.
        const char* parsed = text->v.text.text;  // owned by the tree
        text->v.text.text = c.text.c_str();
        HtmlContent content;
        // Walks the tree from its root with HtmlContent directly, so only its repair of malformed
        // text is tested and not any decoding read_html does first.
        Result<void> done = content.element(*output->root, 0, false, 0);
        text->v.text.text = parsed;
        // The tree is destroyed before the ASSERT, because a failing ASSERT returns at once and
        // would otherwise skip the cleanup.
        gumbo_destroy_output(&kGumboDefaultOptions, output);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(content.document, make_document({{c.expected, BOLD}}));
    }
}

TEST(HtmlImport, RefusesWhatTheDocumentCannotHold) {
    // Each element is placed after a readable paragraph, so the refusal is not caused by an empty
    // page. The message names the element as written.
    for (const char* name : {"table", "iframe", "object", "ul", "ol", "img", "svg"}) {
        SCOPED_TRACE(name);
        std::string html = std::string("<p>vor</p><div><") + name + "></" + name + "></div>";
        Result<Document> document = read_html(html);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error(),
                  std::string("HTML-Element <") + name + "> wird noch nicht unterstützt.");
    }
}

TEST(HtmlImport, DepthLimitCountsFromTheRootElement) {
    // html is depth 0 and body 1, so 127 divs inside the body reach depth 128.
    EXPECT_EQ(read_ok(nested(127, "<div>", "</div>")), make_document({{"x", 0}}));
    Result<Document> deep = read_html(nested(128, "<div>", "</div>"));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "Das HTML-Dokument ist zu tief verschachtelt.");
    // 129 levels of span are refused too, so inline elements count toward the depth just as divs
    // do.
    EXPECT_FALSE(read_html(nested(129, "<span>", "</span>")));
}

TEST(HtmlImport, ReadsItsOwnExportBack) {
    const std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Dokument</title></head>"
        "<body><div data-orvek-editor=\"1\" style=\"white-space: pre-wrap\"> a<strong>b </strong>"
        "<br><br>\t<span style=\"text-decoration: overline\">o</span></div></body></html>\n";
    // The marker div keeps the leading space, the "b " inside strong, the two br as "\n\n" and the
    // tab exactly as written.
    EXPECT_EQ(read_ok(page), make_document({{" a", 0}, {"b ", BOLD}, {"\n\n\t", 0}, {"o", OVERLINE}}));
}

// Pages written by other programs from a small document with emphasis.
TEST(HtmlImport, ReadsPagesOfOtherPrograms) {
    for (const char* file : {"pandoc.html", "libreoffice.html"}) {
        SCOPED_TRACE(file);
        // Read through formats::read with an explicit format, so the whole file path is exercised.
        Result<Document> document =
            formats::read(std::string(ORVEK_FIXTURES) + "/html/" + file, Format::Html);
        ASSERT_TRUE(document) << document.error();
        const std::string flat = document->text.str();
        EXPECT_NE(flat.find("Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos) << flat;
        // Returns the style of the first run containing the word, or -1 when no run does, so a
        // missing word cannot pass as plain text with style 0.
        auto style_of = [&](std::string_view word) -> int {
            for (const orvek::Run& run : runs(*document))
                if (run.text.find(word) != std::string_view::npos) return run.style;
            return -1;
        };
        EXPECT_EQ(style_of("fett"), BOLD);
        EXPECT_EQ(style_of("kursiv"), ITALIC);
        EXPECT_EQ(style_of("unterstrichen"), UNDERLINE);
        EXPECT_EQ(style_of("durch"), STRIKETHROUGH);
        EXPECT_EQ(style_of("hoch"), SUPERSCRIPT);
        EXPECT_EQ(style_of("tief"), SUBSCRIPT);
        EXPECT_NE(flat.find("\n\n"), std::string::npos);  // the paragraphs stay apart
    }
}

// A hyperlink is read as its text; the target is not part of the document.
TEST(HtmlImport, HyperlinksOfOtherProgramsReadAsText) {
    Result<Document> document =
        formats::read(std::string(ORVEK_FIXTURES) + "/html/pandoc-link.html", Format::Html);
    ASSERT_TRUE(document) << document.error();
    EXPECT_NE(document->text.find("Siehe Verweis hier."), std::string::npos) << document->text;
}

TEST(HtmlImport, RefusesUnsupportedConstructsOfOtherPrograms) {
    struct Case {
        const char* file;
        const char* element;
    };
    const Case cases[] = {
        {"pandoc-table.html", "table"},     {"pandoc-list.html", "ul"},
        {"pandoc-image.html", "img"},       {"libreoffice-table.html", "table"},
        {"libreoffice-list.html", "ol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result<Document> document =
            formats::read(std::string(ORVEK_FIXTURES) + "/html/" + c.file, Format::Html);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error(),
                  std::string("HTML-Element <") + c.element + "> wird noch nicht unterstützt.");
    }
}

// A page of our own carries NUL as "&#0;"; other pages read it as the standard does.
TEST(HtmlImport, NulReferenceIsNulInAPageOfOurOwnOnly) {
    const std::string FFFD = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string html;
        std::string text;
    };
    // In a page of our own, "&#0;", "&#x00;" and "&#000" without a semicolon all give NUL, while
    // elsewhere they give U+FFFD. Expected texts with NUL are built with an explicit length,
    // because a C string would stop at the first NUL.
    const Case cases[] = {
        {"own page", "<div data-orvek-editor=\"1\">a&#0;b&#x00;c&#000</div>", std::string("a\0b\0c\0", 6)},
        {"other page", "<p>a&#0;b&#x00;c</p>", "a" + FFFD + "b" + FFFD + "c"},
        {"not decoded in xmp", "<div data-orvek-editor=\"1\"><xmp>&#0;</xmp></div>", "&#0;"},
        {"a larger value", "<div data-orvek-editor=\"1\">&#0065;&#x0;1</div>", std::string("A\0" "1", 3)},
        {"a letter after a decimal zero", "<div data-orvek-editor=\"1\">&#0a</div>", std::string("\0" "a", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_ok(c.html).text, c.text);
    }
}

// Pages whose cost was once far out of proportion to their size (bench/hostile_dump.sh
// measures them at full size): each is refused with its message or read.
TEST(HtmlImport, HostilePagesAreRefusedOrReadInProportion) {
    // The three refusals a hostile page can get; cases expecting a read leave refusal empty.
    const std::string TOO_DEEP = "Das HTML-Dokument ist zu tief verschachtelt.";
    const std::string TOO_MANY_ATTRIBUTES = "Das HTML-Dokument hat Elemente mit zu vielen Attributen.";
    const std::string TOO_COSTLY =
        "Das HTML-Dokument ist zu verworren aufgebaut: sein Lesen bräuchte unverhältnismäßig "
        "viel Speicher.";
    struct Case {
        const char* name;
        std::string html;
        std::string refusal;  // empty: read
    };
    // 1,400 attributes on one element are read, but 100,000 are refused. With 126 divs (depths 2
    // to 127), the empty paragraph each "</p>" makes sits at 128 and is read. With 127 divs it
    // would sit at 129, so that page is refused. 100 open b elements reopened for each "<p>x</p>"
    // make 102 nodes per eight bytes, about 2,040,000 nodes for 20,000 paragraphs, and are refused
    // as too costly. 200,000 plain short paragraphs are read.
    const Case cases[] = {
        {"one element with 100,000 attributes", hostile::html_many_attributes(100000), TOO_MANY_ATTRIBUTES},
        {"one element with 1,400 attributes", hostile::html_many_attributes(1400), ""},
        {"many elements with 64 attributes each",
         hostile::repeat("<p a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L "
                         "M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9 _ $>x</p>", 20000), ""},
        {"divs too deep, then end tags of paragraphs", hostile::html_deep_then("<div>", 2000, "</p>", 100000), TOO_DEEP},
        {"bold too deep, then end tags of paragraphs", hostile::html_deep_then("<b>", 2000, "</p>", 100000), TOO_DEEP},
        {"divs too deep, then paragraphs", hostile::html_deep_then("<div>", 2000, "<p>", 100000), TOO_DEEP},
        {"divs just deep enough, then end tags of paragraphs",
         hostile::html_deep_then("<div>", 126, "</p>", 1000), ""},
        {"divs one too deep for the paragraphs the end tags make",
         hostile::html_deep_then("<div>", 127, "</p>", 1000), TOO_DEEP},
        {"divs one too deep", hostile::html_deep_then("<div>", 128, "x", 1), TOO_DEEP},
        {"misnested formatting elements", hostile::html_misnested_formatting(20000), ""},
        {"formatting elements reopened for every paragraph", hostile::html_reopened_formatting(100, 20000), TOO_COSTLY},
        {"short paragraphs", hostile::html_short_paragraphs(200000), ""},
        {"tables inside SVG rows", hostile::html_svg_row_tables(20000), TOO_DEEP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Document> document = read_html(c.html);
        // An empty refusal means the page must be read. Otherwise the exact message is required,
        // and the ASSERT keeps error() from being called on a successful result.
        if (c.refusal.empty()) {
            EXPECT_TRUE(document) << document.error();
        } else {
            ASSERT_FALSE(document);
            EXPECT_EQ(document.error(), c.refusal);
        }
    }
}

}  // namespace
}  // namespace orvek
