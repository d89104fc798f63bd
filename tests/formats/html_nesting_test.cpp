#include "formats/html_nesting.h"

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "formats/html_import.h"
#include "gumbo_depth.h"

namespace orvek {
namespace {

const std::string TOO_DEEP = "Das HTML-Dokument ist zu tief verschachtelt.";

std::string repeat(const std::string& piece, int times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

using testing::parsed_depth;

// The bound counted far beyond the limit at which pages are refused, so that the model is
// held to the parser's depth on cases a few hundred levels deep too.
std::size_t full_bound(std::string_view html) { return html_nesting_bound(html, 4096); }

TEST(HtmlNesting, DeeplyNestedElementsAreRefusedBeforeParsing) {
    for (const char* element : {"div", "span", "b", "font", "sup", "blockquote", "x-y"}) {
        SCOPED_TRACE(element);
        std::string html = repeat(std::string("<") + element + ">", 100000);
        EXPECT_GT(html_nesting_bound(html), HTML_NESTING_LIMIT);
        Result<Document> document = read_html(html);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error(), TOO_DEEP);
    }
}

// Patterns that close elements on the way and still build deep trees: the parser
// reopens formatting elements, keeps cells and buttons apart, removes only the form.
TEST(HtmlNesting, ReopenedAndMisnestedElementsStillCount) {
    const char* pieces[] = {
        "<div><b></div>x",        "<b><div></b></div>x", "<p><b>x<p><i id=1>",
        "<form><div></form>",     "<a><div><a>",         "<div><object></div>",
        "<table><td>",            "<button><p>",         "<nobr><div>",
        "<i><p></i>x",            "<svg><div>",          "<b><i><u><s><div></b></i></u></s>",
    };
    for (const char* piece : pieces) {
        SCOPED_TRACE(piece);
        std::string html = repeat(piece, 300);
        std::size_t depth = parsed_depth(html);
        EXPECT_LE(depth, full_bound(html) + 2) << "parsed depth " << depth;
    }
}

TEST(HtmlNesting, SelfClosingAndImpliedEndsKeepPagesShallow) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"unclosed p", repeat("<p>Absatz ", 20000)},
        {"unclosed a", repeat("<a href=\"#x\">Verweis ", 20000)},
        {"unclosed li", repeat("<li>a", 10000)},
        {"unclosed dt and dd", repeat("<dt>a<dd>b", 10000)},
        {"unclosed option", "<select>" + repeat("<option>a", 10000) + "</select>"},
        {"void elements", repeat("<br><hr><input><meta><wbr><img/>", 5000)},
        {"closed formatting", repeat("<b>fett</b> <i><u>x</u></i> ", 10000)},
        {"p around bold never closed", repeat("<p><b>fett ", 10000)},
        {"tags inside comments and raw text",
         "<!--" + repeat("<div>", 10000) + "--><script>" + repeat("<div>", 10000) +
             "</script><style>" + repeat("<span>", 10000) + "</style><textarea>" +
             repeat("<b>", 10000) + "</textarea><title>" + repeat("<i>", 10000) + "</title>"},
        {"quoted > in attributes", repeat("<div title=\"a>b\" data-x='>'>x</div>", 10000)},
        {"headings close headings", repeat("<h1>a<h2>b", 10000)},
        {"cells and rows", "<table>" + repeat("<tr><td>a<td>b<th>c", 5000) + "</table>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t bound = full_bound(c.html);
        EXPECT_LE(bound, 16u);
        EXPECT_LE(parsed_depth(c.html), bound + 2);
    }
}

TEST(HtmlNesting, UnclosedParagraphsAndLinksStillOpen) {
    Result<Document> paragraphs = read_html(repeat("<p>x", 20000));
    ASSERT_TRUE(paragraphs) << paragraphs.error();
    EXPECT_EQ(paragraphs->char_count(), 20000u + 2u * 19999u);
    Result<Document> links = read_html(repeat("<a href=\"#\">y ", 20000));
    ASSERT_TRUE(links) << links.error();
    EXPECT_EQ(links->char_count(), 2u * 20000u - 1u);
}

TEST(HtmlNesting, CommentEndsAreFoundLikeTheTokenizerFindsThem) {
    struct Case {
        const char* name;
        std::string html;
        std::size_t bound;
    };
    const Case cases[] = {
        {"abrupt empty comment", "<!-->" + repeat("<div>", 5), 5},
        {"abrupt dash comment", "<!--->" + repeat("<div>", 5), 5},
        {"bang end", "<!-- a --!>" + repeat("<div>", 5), 5},
        {"extra dashes", "<!-- a --->" + repeat("<div>", 5), 5},
        {"unterminated comment", "<!--" + repeat("<div>", 5), 0},
        {"bogus comment", "<?php <div> ?>" + repeat("<div>", 5), 5},
        {"end tag in raw text must match the name", "<script></scripty><div></script><div>", 1},
        {"tag cut off by the end", "<div><span title=\"", 1},
        {"less-than that starts no tag", "<div>a < b <3 <", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(full_bound(c.html), c.bound);
        EXPECT_LE(parsed_depth(c.html), c.bound + 2);
    }
}

// Random tag soup: the bound must not fall below the depth the parser builds, with
// select, template, frameset and the like in every other round.
TEST(HtmlNesting, BoundHoldsForRandomTagSoup) {
    const std::vector<std::string> common = {
        "div", "span", "b", "i", "a", "p", "li", "dd", "dt", "ul", "table", "tr", "td", "th",
        "tbody", "button", "object", "nobr", "font", "svg", "math", "mi", "foreignObject",
        "option", "optgroup", "textarea", "script", "style", "title", "xmp", "iframe",
        "noscript", "form", "h1", "h3", "em", "u", "s", "sup", "br", "img", "caption", "col",
        "marquee", "applet", "body", "html", "head", "pre", "section", "dl", "code", "small",
        "x-y", "desc", "annotation-xml", "hr", "input", "listing", "ruby", "rt"};
    const std::vector<std::string> tricky = {"select", "template", "frameset", "plaintext",
                                             "keygen", "noframes"};
    const std::vector<std::string> extras = {
        "x", " ", "<!--", "-->", "<!-->", "<p title=\">\">", "<div/>", "<b id=1>",
        "<!DOCTYPE html>", "<?x>", "</ >", "<![CDATA[", "]]>", "&amp;", "<a href=x>",
        "<font color=red>", "<"};
    const unsigned seed = 20240611;
    std::mt19937 random(seed);
    for (int round = 0; round < 3000; ++round) {
        bool with_tricky = round % 2 == 1;
        std::vector<std::string> names = common;
        if (with_tricky) names.insert(names.end(), tricky.begin(), tricky.end());
        std::string html;
        int tokens = 50 + static_cast<int>(random() % 250);
        for (int t = 0; t < tokens; ++t) {
            unsigned pick = random() % 10;
            const std::string& name = names[random() % names.size()];
            if (pick < 5) html += "<" + name + ">";
            else if (pick < 8) html += "</" + name + ">";
            else html += extras[random() % extras.size()];
        }
        std::size_t bound = full_bound(html);
        std::size_t depth = parsed_depth(html);
        ASSERT_LE(depth, bound + 2) << "round " << round << " seed " << seed << "\n" << html;
    }
}

// The parser tells elements apart by its table of known tags, and all names it does not
// know are one tag to it: an end tag of an unknown element closes the nearest open
// unknown element, whatever its name. Found by fuzzing: the bound followed the names.
TEST(HtmlNesting, UnknownElementsCloseEachOther) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"fuzz: end tag of another unknown element", "<t><l><h><d></t><b><b><b><b>"},
        {"end tag closes the inner unknown element", repeat("<x><y></x>", 300)},
        {"names newer than the parser are unknown to it", repeat("<search><p>a", 300)},
        {"dialog", repeat("<dialog><p>", 300)},
        {"custom elements", repeat("<x-a><x-b></x-a>", 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t depth = parsed_depth(c.html);
        EXPECT_LE(depth, full_bound(c.html) + 2) << "parsed depth " << depth;
    }
}

// Pages on which the bound once fell below the parser's depth, one per rule of the
// parser that the bound follows (found by the random soup below).
TEST(HtmlNesting, BoundFollowsTheParsersRules) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"isindex becomes a form with a label and an input", "<isindex>"},
        {"MathML names are ordinary in HTML", "<h2><mi><button></h1><ul><ruby><li><font color=red><rb></button><x-y><code><b id=1><section><t>"},
        {"a breakout tag leaves MathML", "<math><li><x><marquee><li><div><dd>"},
        {"menuitem holds nothing", "<menuitem><x-y><x></menuitem><l><blink><object>"},
        {"a table in a table ends it", "<table><table></table><rtc><dialog></table><foreignObject><search><ul>"},
        {"a table in a caption nests", "<table><caption><ruby><table><rt><y>"},
        {"object ends in table scope", "<marquee><object></marquee><div></object><svg><form></marquee><isindex><desc>"},
        {"a caption ends what stands in front of the table", "<table><applet><caption></applet><x><form><table>"},
        {"a button ends an open button", "<button><ul><button><h1><rb></ul><div><a><rtc><rtc>"},
        {"an end p without p opens one", "<table><b id=1><td><y></b><svg><button></p>"},
        {"a cell's marker hides formatting elements", "<table><nobr><td><search><y></nobr><nextid><foreignObject><x-y>"},
        {"an orphaned marker stays", "<object><nobr><b><applet></object><object><span><h2><image>"},
        {"CDATA in SVG", "<svg><![CDATA[<i><span><object><![CDATA[]]><p><button><dd></object><b id=1><form><ul><optgroup>"},
        {"ruby parts end implied ends", "<ruby><dd><rtc><optgroup><dd><foreignObject></p>"},
        {"raw-text names are SVG elements in SVG", "<button><svg><noembed><em><em></noembed><button><ol><font color=red><strike><search>"},
        {"the adoption agency closes SVG", "<code><p title=\">\">]]>x<svg></code><xmp><b><style></xmp><div/><optgroup><li><pre><rt><a>"},
        {"plaintext in SVG", "<svg><plaintext><s><small><font color=red><foreignObject>"},
        {"a MathML desc is ordinary", "<listing><math><desc></listing><dl><desc></listing><u><ruby><h1>"},
        {"formatting out of scope", "<u><svg><title></u><p/><iframe>"},
        {"a column group takes only columns", "<table><colgroup><svg></colgroup><button><title><ruby><br>"},
        {"an end form leaves the rest open", "<form><y><p/></form><annotation-xml encoding=text/html><rtc><dd><tt><ul>"},
        {"an end form forgets the form", "<form><object></form><isindex>"},
        {"a marker stops an end tag", "<b id=1><y><marquee><object></marquee><optgroup></b><ol><ol><applet>"},
        {"adoption agency rounds", "<font color=red><h2><x></font><svg></t><image><desc><ruby></h2><svg>"},
        {"a noscript in the head", "<noscript><x/><annotation-xml encoding=text/html></noscript><address><rp><noscript>"},
        {"a raw-text end tag ends only the raw text", "<svg><title><title></title><applet><h1><nobr>"},
        {"ruby parts reopen nothing", "<ruby><nobr></ruby><rp><rt></nobr><x><rp><em>"},
        {"after the head", "</head><noscript><noscript><textarea>"},
        // Of four equal formatting elements the list keeps the last three; an end tag
        // that finds no entry is ignored (not read as an ordinary end tag), and one that
        // finds the current element outside the list closes that alone.
        {"an end tag past the list closes nothing", repeat("<i><x><i><i><i></i></i></i></i>", 20)},
        {"an element outside the list closes alone", repeat("<i id=1><i><i><i><i></i></i></i></i>", 20)},
        // A new a takes an earlier one out of the list and the stack even when that one is
        // out of scope behind a table; a later "</a>" no longer closes it.
        {"isindex in SVG in template content opens an element", "<template><svg>" + repeat("<isindex>", 20)},
        // Read as a bogus comment up to ">", the CDATA's "</template>" ends the template;
        // the last one is then ignored and leaves h and p open.
        {"a template end in text read two ways", "<template><svg><foreignObject><div><![CDATA[></template>]]><h><p></template><d><i><h><b><u>"},
        // Walking down from the p, the adoption agency reaches the u in its fourth step and
        // drops it from the list: the "</u>" later finds no entry and closes nothing.
        {"a listed element four steps down leaves the list", repeat("<div><b><u><x><x><s><p></b></div><c></u>", 10)},
        {"an a out of scope leaves the list", "<a href=x><b id=1><table><a href=x><b id=1><b id=1></table></a><b id=1><b></a><u><i>"},
        // Outside quirks mode a table ends an open p, so a later p cannot close what
        // follows the table; the doctype decides the mode (found by fuzzing).
        {"a table ends a p after a plain doctype", "<!DOCTYPE html>" + repeat("<p><table></table><l><m>", 20)},
        {"a doctype without a space", "<!DOCTYPEhtml>" + repeat("<p><table></table><l><m>", 20)},
        {"a doctype with a public identifier", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">" +
                                                   repeat("<p><table></table><l><m>", 20)},
        {"a doctype with a system identifier", "<!doctype HTML SYSTEM \"about:legacy-compat\">" +
                                                   repeat("<p><table></table><l><m>", 20)},
        {"another name", "<!DOCTYPE svg>" + repeat("<p><table></table><l><m>", 20)},
        {"no doctype: quirks mode keeps the p", repeat("<p><table></table><l><m>", 20)},
        {"a doctype after a tag counts for nothing", "<b><!DOCTYPE html>" + repeat("<p><table></table><l><m>", 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t depth = parsed_depth(c.html);
        EXPECT_LE(depth, full_bound(c.html) + 2) << "parsed depth " << depth;
    }
}

// Found by fuzzing: 40000 levels that the bound put at 2, then work that grows with the
// square of the depth. Refused before parsing now (the time is measured in bench/).
TEST(HtmlNesting, MisnestedUnknownElementsAreRefusedBeforeParsing) {
    std::string html = repeat("<x><y></x>", 40000) + repeat("<p></p>", 40000);
    EXPECT_GT(html_nesting_bound(html), HTML_NESTING_LIMIT);
    Result<Document> document = read_html(html);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error(), TOO_DEEP);
}

// Random tag soup in which unknown names (and names newer than the parser) mix with
// known ones, end tags often naming an element that is not open: the bound never falls
// below the depth of the parser's own tree.
TEST(HtmlNesting, BoundHoldsForRandomSoupOfUnknownElements) {
    const std::vector<std::string> names = {
        "x", "y", "t", "l", "x-y", "search", "dialog", "div", "span", "b", "i", "a", "p", "li", "dd",
        "ul", "table", "tr", "td", "button", "object", "nobr", "font", "svg", "math", "mi",
        "foreignObject", "form", "h1", "h2", "em", "u", "br", "caption", "marquee", "applet", "pre",
        "section", "code", "desc", "hr", "ruby", "rt", "menuitem", "isindex", "image", "rb", "rtc",
        "listing", "center", "blink", "nextid", "body"};
    const std::vector<std::string> extras = {"x", " ", "<!--x-->", "<b id=1>", "<font color=red>", "&amp;"};
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    for (int round = 0; round < 3000; ++round) {
        std::string html;
        int tokens = 20 + static_cast<int>(random() % 200);
        for (int t = 0; t < tokens; ++t) {
            unsigned pick = random() % 10;
            const std::string& name = names[random() % names.size()];
            if (pick < 5) html += "<" + name + ">";
            else if (pick < 9) html += "</" + name + ">";
            else html += extras[random() % extras.size()];
        }
        std::size_t bound = full_bound(html);
        std::size_t depth = parsed_depth(html);
        ASSERT_LE(depth, bound + 2) << "round " << round << " seed " << seed << "\n" << html;
    }
}

// Random soup of few formatting elements, often four equal ones open at once, so that the
// list of formatting elements drops entries the stack still holds, with markers, special
// and unknown elements in between.
TEST(HtmlNesting, BoundHoldsForRandomSoupOfFormattingElements) {
    const std::vector<std::string> names = {"b", "i", "a", "nobr", "x", "div", "p", "td",
                                            "object", "table", "svg", "u", "s", "em", "ul"};
    const std::vector<std::string> extras = {"<b id=1>", "<i id=1>", "<a href=x>", "x", "<b>",
                                             "<i>", "</b>", "</i>"};
    const unsigned seed = 20261214;
    std::mt19937 random(seed);
    for (int round = 0; round < 3000; ++round) {
        std::string html;
        int tokens = 20 + static_cast<int>(random() % 120);
        for (int t = 0; t < tokens; ++t) {
            unsigned pick = random() % 10;
            const std::string& name = names[random() % names.size()];
            if (pick < 4) html += "<" + name + ">";
            else if (pick < 7) html += "</" + name + ">";
            else html += extras[random() % extras.size()];
        }
        std::size_t bound = full_bound(html);
        std::size_t depth = parsed_depth(html);
        ASSERT_LE(depth, bound + 2) << "round " << round << " seed " << seed << "\n" << html;
    }
}

// The doctype decides the parser's quirks mode, in which a table leaves an open p alone.
TEST(HtmlNesting, BoundHoldsForRandomSoupAfterDoctypes) {
    const std::vector<std::string> doctypes = {"", "<!DOCTYPE html>", "<!doctypehtml>", "<!DOCTYPE html SYSTEM \"x\">",
                                               "<!DOCTYPE svg>", "<!-- x --><!DOCTYPE html>", " <!DOCTYPE html>",
                                               "x<!DOCTYPE html>", "<!DOCTYPE html"};
    const std::vector<std::string> names = {"p", "table", "l", "m", "b", "div", "button", "td", "caption",
                                            "select", "li", "dd", "h1", "form", "svg"};
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    for (int round = 0; round < 3000; ++round) {
        std::string html = doctypes[random() % doctypes.size()];
        int tokens = 10 + static_cast<int>(random() % 100);
        for (int t = 0; t < tokens; ++t) {
            const std::string& name = names[random() % names.size()];
            unsigned pick = random() % 10;
            if (pick < 5) html += "<" + name + ">";
            else if (pick < 7) html += "</" + name + ">";
            else html += pick == 7 ? "<p>" : pick == 8 ? "<table>" : "</table>";
        }
        std::size_t bound = full_bound(html);
        std::size_t depth = parsed_depth(html);
        ASSERT_LE(depth, bound + 2) << "round " << round << " seed " << seed << "\n" << html;
    }
}

// Pages the fuzzer (fuzz/html_fuzz.cpp) found, kept as they were minimised.
TEST(HtmlNesting, FuzzFindingsStayFixed) {
    for (const char* file : {"template-cells-above-bound.html", "mathml-end-tag-with-slash-closes-nothing.html",
                             "empty-end-tag-hides-the-math-start-tag.html",
                             "template-end-leaves-formatting-behind-a-cell.html",
                             "mathml-template-in-template-content.html",
                             "formatting-end-tag-past-the-list-closes-nothing.html",
                             "isindex-in-svg-in-template-content.html",
                             "cdata-in-template-content-hides-no-template-end.html",
                             "adoption-agency-drops-a-listed-element-four-steps-down.html",
                             "doctype-ends-quirks-mode-so-a-table-ends-the-p.html",
                             "title-in-select-is-ignored-and-its-content-ends-the-select.html",
                             "svg-row-resets-the-insertion-mode.html",
                             "table-reopens-no-formatting-element.html",
                             "second-form-end-tag-is-ignored.html",
                             "form-in-a-table-is-closed-at-once.html",
                             "nameless-doctype-sets-quirks-mode.html"}) {
        SCOPED_TRACE(file);
        std::ifstream in(std::string(ORVEK_FIXTURES) + "/fuzz/html/" + file, std::ios::binary);
        ASSERT_TRUE(in);
        std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(html.empty());
        std::size_t depth = parsed_depth(html);
        EXPECT_LE(depth, full_bound(html) + 2) << "parsed depth " << depth;
    }
}

// Inside template, select and frameset the parser's modes differ from the body's; the
// bound must still hold, for elements left open and for text the tokenizer may read in
// two ways there.
TEST(HtmlNesting, BoundHoldsInsideTemplateSelectAndFrameset) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"unclosed elements in a template", "<template>" + repeat("<div><span>", 100)},
        {"cells and formatting in a template", "<template>" + repeat("<b><i><u><td>", 100)},
        {"end tags stopped by a cell in a template", "<template>" + repeat("<div><table><td></div>", 100)},
        {"raw text the template may read as tags", "<template>" + repeat("<div><style></div></style>", 100)},
        {"a comment that raw text may end", "<template>" + repeat("<div><textarea><!--</textarea><b>", 100)},
        {"CDATA or a bogus comment", "<template><svg>" + repeat("<x><![CDATA[></x>]]>", 100)},
        {"nested templates", repeat("<template><p><b>", 100)},
        {"option groups in a select in a template", "<template><select>" + repeat("<optgroup>", 100)},
        {"unclosed elements in a select", "<select>" + repeat("<div><b>", 100)},
        {"framesets in a frameset", repeat("<frameset>", 100)},
        {"frames and noframes", "<frameset>" + repeat("<frameset><frame><noframes><div></noframes>", 100)},
        {"formatting elements a template's end leaves behind a cell's marker",
         repeat("<template><i><u><table><td></template>x", 50)},
        {"a MathML template in template content",
         "<template><math><template><p></template>" + repeat("<svg><foreignObject></template><p>", 30)},
        {"elements after the end of a template", "<template><table><td></template>" + repeat("<div><i>", 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t depth = parsed_depth(c.html);
        EXPECT_LE(depth, full_bound(c.html) + 2) << "parsed depth " << depth;
    }
}

// A template's content counts only while it is open: after its end the rest of the page is
// bounded as without it, and closed elements inside it keep it shallow.
TEST(HtmlNesting, TemplatesAreBoundedLikeTheirContent) {
    std::string after = repeat("<div><b>", 20) + repeat("<p>x", 50);
    EXPECT_EQ(full_bound("<template><table><td><i></template>" + after), full_bound(after));
    std::string closed = "<template>" + repeat("<div><p>x</p><b>y</b><table><tr><td>z</td></tr></table></div>", 2000) +
                         "</template>";
    EXPECT_LE(full_bound(closed), 8u);
    std::size_t deep = full_bound("<template>" + repeat("<div>", 5000));
    EXPECT_GT(deep, HTML_NESTING_LIMIT);
}

// Random soup of the elements whose modes the model does not follow closely (template,
// select, frameset) with table parts and formatting elements.
TEST(HtmlNesting, BoundHoldsForRandomSoupInTemplateSelectAndFrameset) {
    const std::vector<std::string> names = {
        "template", "template", "select", "frameset", "frame", "noframes", "table", "tr", "td", "th",
        "tbody", "caption", "colgroup", "col", "b", "i", "u", "a", "nobr", "font", "div", "p", "x",
        "ul", "li", "option", "optgroup", "plaintext", "keygen", "button", "svg", "math", "object",
        "form", "input", "textarea", "style", "script", "iframe", "title", "body", "html",
        "isindex", "hr", "image"};
    const std::vector<std::string> starts = {"<template>", "<select>", "<frameset>", "x<template>",
                                             "<table><template>", "<table><select>"};
    const std::vector<std::string> extras = {"x", " ", "<!--", "-->", "<![CDATA[", "]]>", "<b id=1>", "<"};
    const unsigned seed = 20261214;
    std::mt19937 random(seed);
    for (int round = 0; round < 3000; ++round) {
        std::string html = starts[random() % starts.size()];
        int tokens = 20 + static_cast<int>(random() % 200);
        for (int t = 0; t < tokens; ++t) {
            unsigned pick = random() % 10;
            const std::string& name = names[random() % names.size()];
            if (pick < 6) html += "<" + name + ">";
            else if (pick < 9) html += "</" + name + ">";
            else html += extras[random() % extras.size()];
        }
        std::size_t bound = full_bound(html);
        std::size_t depth = parsed_depth(html);
        ASSERT_LE(depth, bound + 2) << "round " << round << " seed " << seed << "\n" << html;
    }
}

// In SVG and MathML content the parser closes an element only by an end tag that spells
// out the start tag's name and nothing more: it compares the end tag's whole text ("math/x"
// for "</math/x>", "math " for "</math >") with the start tag's name, up to the first white
// space, which for it includes a vertical tab. Anything else goes to the HTML rules, which
// stop at the MathML text integration point (mi) or ignore the tag in a template. Found by
// fuzzing: the bound closed the math.
TEST(HtmlNesting, ForeignEndTagsCloseOnlyWhenWrittenBare) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"fuzz: slash after the name", repeat("<math><mi>y</math/svg>", 50)},
        {"white space after the name", repeat("<math><mi>y</math >", 50)},
        {"an attribute", repeat("<svg><desc></svg title=x>", 50)},
        {"a self-closing end tag", repeat("<svg><g><foreignObject></svg/>", 50)},
        {"in a template", "<template>" + repeat("<math></math/x>", 50)},
        {"in a template, in SVG", "<template><svg>" + repeat("<g></g >", 50)},
        {"a vertical tab ends the start tag's name", repeat("<svg><g\vx></g\vx>", 50)},
        {"a vertical tab in a template", "<template>" + repeat("<svg><g\vx></g\vx>", 50)},
        // The tokenizer drops "</>", and the parser takes it for the start of the next
        // tag's text: neither the element that tag opens nor the tag itself match then.
        {"fuzz: after </>, the start tag", repeat("</><math><mi></math>", 50)},
        {"after </>, the end tag", repeat("<math><mi></></math>", 50)},
        {"after </>, in a template", "<template>" + repeat("<svg></><g></g>", 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t depth = parsed_depth(c.html);
        EXPECT_GE(depth, 50u) << "the parser keeps them open";
        EXPECT_LE(depth, full_bound(c.html) + 2) << "parsed depth " << depth;
    }
    // Written bare, in any case, they close as before.
    for (const std::string& html : {repeat("<math><mi>y</math>", 50), repeat("<MATH><mi>y</Math>", 50),
                                   repeat("<svg><g></g></svg>", 50), "<template>" + repeat("<svg></svg>", 50)}) {
        SCOPED_TRACE(html.substr(0, 30));
        EXPECT_LE(full_bound(html), 3u);
        EXPECT_LE(parsed_depth(html), full_bound(html) + 2);
    }
}

// The parser reads attributes by name and value: a font leaves SVG and MathML content only
// with an attribute named color, face or size, and an annotation-xml holds HTML only when its
// first encoding reads text/html or application/xhtml+xml (in any case, after character
// references). A select or template of SVG or MathML is none to the parser's modes. Anything the bound
// takes for HTML here while the parser stays in SVG or MathML lets table parts nest unseen.
TEST(HtmlNesting, ForeignContentEndsAsTheParserReadsAttributes) {
    struct Case {
        const char* name;
        std::string html;
    };
    const std::string cells = repeat("<td>", 40);
    const Case cases[] = {
        {"color only in a value", "<svg><font title=color>" + cells},
        {"colour", "<svg><font colour>" + cells},
        {"COLOR", "<svg><font COLOR>" + cells},
        {"face after a slash", "<svg><font/face>" + cells},
        {"encoding elsewhere", "<math><annotation-xml title=text/html>" + cells},
        {"encoding with a space", "<math><annotation-xml encoding=\" text/html\">" + cells},
        {"encoding by references", "<math><annotation-xml encoding=TEXT&sol;HTML>" + cells},
        {"numeric reference without ;", "<math><annotation-xml encoding=text&#47html>" + cells},
        {"the first encoding counts", "<math><annotation-xml encoding=x encoding=text/html>" + cells},
        {"a MathML select", repeat("<math><select><mo><textarea></textarea><div><u x>", 20)},
        {"an SVG template", "<svg><template><desc>" + repeat("<mo><tr><x></tr>", 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t depth = parsed_depth(c.html);
        EXPECT_LE(depth, full_bound(c.html) + 2) << "parsed depth " << depth;
    }
}

// Random soup of SVG and MathML content with their integration points, the tags that break
// out of it, and tags written the odd ways the tokenizer still reads: end tags with a "/",
// a space or attributes after the name, a "<" or a vertical tab inside a name, font with or
// without the attributes that make it HTML, annotation-xml with and without an HTML encoding.
TEST(HtmlNesting, BoundHoldsForRandomSoupOfSvgAndMathMl) {
    const std::vector<std::string> names = {
        "svg", "math", "mi", "mo", "mtext", "annotation-xml", "foreignObject", "desc", "title", "g",
        "font", "mglyph", "malignmark", "p", "div", "b", "i", "span", "table", "td", "tr", "li",
        "ul", "template", "select", "br", "x", "s", "u", "a", "button", "image", "textarea", "style"};
    // How a name is written: start tags, then end tags ("%" stands for the name).
    const std::vector<std::string> forms = {
        "<%>", "<%>", "<%>", "<%/>", "<% x>", "<%\vx>", "<s<%>", "</%>", "</%>", "</%>",
        "</%/x>", "</% >", "</% x=1>", "</%\vx>", "</%/>", "</%<x>"};
    const std::vector<std::string> extras = {
        "x", " ", "<font color=red>", "<font title=color>", "<font/face>", "<annotation-xml encoding=text/html>",
        "<annotation-xml encoding=TEXT&sol;HTML>", "<annotation-xml encoding=\" text/html\">",
        "<annotation-xml title=text/html>", "<![CDATA[", "]]>", "<!--x-->", "<", "<b id=1>", "</>"};
    const unsigned seed = 20261215;
    std::mt19937 random(seed);
    for (int round = 0; round < 3000; ++round) {
        std::string html = random() % 2 == 0 ? "<svg>" : "<math>";
        int tokens = 20 + static_cast<int>(random() % 200);
        for (int t = 0; t < tokens; ++t) {
            if (random() % 10 == 0) {
                html += extras[random() % extras.size()];
                continue;
            }
            std::string form = forms[random() % forms.size()];
            form.replace(form.find('%'), 1, names[random() % names.size()]);
            html += form;
        }
        std::size_t bound = full_bound(html);
        std::size_t depth = parsed_depth(html);
        ASSERT_LE(depth, bound + 2) << "round " << round << " seed " << seed << "\n" << html;
    }
}

}  // namespace
}  // namespace orvek
