// Generators of hostile files for the readers: small files whose cost was once far out
// of proportion to their size. The reader tests read them (what comes out, or the
// message that refuses them); bench/hostile_inputs writes them at full size for
// bench/hostile_dump.sh, which holds `orvek-editor dump` of each to a time and a memory
// bound.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/word_zip.h"

namespace orvek::hostile {

inline std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A Word package of `styles` character styles, each based on the next ("S0" on "S1",
// …), the last one bold and, with `cycle`, based on the first again; the body has one
// run per style. Every run is bold. Resolved style by style along the chain, this
// costs the square of the chain's length.
inline std::string word_style_chain(std::size_t styles, bool cycle) {
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    std::string sheet = "<?xml version=\"1.0\"?><w:styles xmlns:w=\"" + w + "\">";
    std::string body;
    for (std::size_t i = 0; i < styles; ++i) {
        std::string id = "S" + std::to_string(i);
        sheet += "<w:style w:type=\"character\" w:styleId=\"" + id + "\">";
        if (i + 1 < styles) sheet += "<w:basedOn w:val=\"S" + std::to_string(i + 1) + "\"/>";
        else if (cycle) sheet += "<w:basedOn w:val=\"S0\"/>";
        else sheet += "<w:rPr><w:b/></w:rPr>";
        if (i + 1 == styles && cycle) sheet += "<w:rPr><w:b/></w:rPr>";
        sheet += "</w:style>";
        body += "<w:r><w:rPr><w:rStyle w:val=\"" + id + "\"/></w:rPr><w:t>x</w:t></w:r>";
    }
    sheet += "</w:styles>";
    std::string document = "<?xml version=\"1.0\"?><w:document xmlns:w=\"" + w +
                           "\"><w:body><w:p>" + body + "</w:p></w:body></w:document>";
    Result<std::string> package =
        word_zip::write_package({{"word/document.xml", document}, {"word/styles.xml", sheet}});
    return package ? *package : std::string();
}

// A Word main part whose body holds `body`.
inline std::string word_part(std::string_view body) {
    return "<?xml version=\"1.0\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           std::string(body) + "</w:body></w:document>";
}

inline std::string word_package_of(const std::string& document) {
    Result<std::string> package = word_zip::write_package({{"word/document.xml", document}});
    return package ? *package : std::string();
}

// `runs` runs and a comment at the very end: the quick XML reader reads it all before
// it hands the part to Expat, which reads it again.
inline std::string word_part_handed_over_late(std::size_t runs) {
    return word_part("<w:p>" + repeat("<w:r><w:rPr><w:b/></w:rPr><w:t>Wort </w:t></w:r>", runs) +
                     "</w:p><!-- Ende -->");
}

// `elements` run properties with 256 attributes each (the most the quick reader reads
// itself), each name checked against the others.
inline std::string word_part_wide_tags(std::size_t elements) {
    std::string tag = "<w:b";
    for (int i = 0; i < 256; ++i) tag += " a" + std::to_string(i) + "=\"1\"";
    tag += "/>";
    return word_part("<w:p><w:r><w:rPr>" + repeat(tag, elements) + "</w:rPr><w:t>x</w:t></w:r></w:p>");
}

// An attribute value of `size` bytes full of '>': a token that continues over many
// pieces, each of which ends at a '>'.
inline std::string word_part_long_value(std::size_t size) {
    return word_part("<w:p><w:r><w:rPr><w:b w:val=\"" + std::string(size, '>') +
                     "\"/></w:rPr><w:t>x</w:t></w:r></w:p>");
}

// One element with `attributes` distinct attributes: the parser compares each new one
// with all before it.
inline std::string html_many_attributes(std::size_t attributes) {
    std::string out = "<!doctype html><html><head></head><body><p";
    for (std::size_t i = 0; i < attributes; ++i) out += " a" + std::to_string(i);
    return out + ">x</p></body></html>";
}

// `open` nested `levels` times, then `tail` `times` times: a page that will be refused
// as too deep, with work for the parser behind the depth (each "</p>" without an open
// paragraph makes an empty one, looking through the whole stack first).
inline std::string html_deep_then(std::string_view open, std::size_t levels, std::string_view tail,
                                  std::size_t times) {
    return repeat(open, levels) + repeat(tail, times);
}

// Misnested formatting elements that the parser takes apart and reopens (the adoption
// agency): each repetition makes six elements and texts from 17 bytes.
inline std::string html_misnested_formatting(std::size_t times) {
    return "<!doctype html><body>" + repeat("<a>x<b>y</a>z</b>", times);
}

// Formatting elements of `distinct` different attributes left open when their paragraph
// ends: the parser reopens all of them for every later paragraph's text, so each
// eight bytes "<p>x</p>" make `distinct` + 2 nodes.
inline std::string html_reopened_formatting(std::size_t distinct, std::size_t paragraphs) {
    std::string out = "<!doctype html><body><p>";
    for (std::size_t i = 0; i < distinct; ++i) out += "<b id=" + std::to_string(i) + ">";
    return out + "</p>" + repeat("<p>x</p>", paragraphs);
}

// An ordinary page of nothing but short paragraphs: what the parser costs at most for
// a page that should be read.
inline std::string html_short_paragraphs(std::size_t paragraphs) {
    return "<!doctype html><body>" + repeat("<p>x</p>", paragraphs);
}

// SVG elements named like table parts around an HTML table: closing that table, the
// parser chooses its mode by the SVG row's name and then ignores table start tags, so
// every repetition nests deeper; a look before parsing that did not follow it let
// 20,000 repetitions (1.2 MB) through to a parser building a tree thousands deep.
inline std::string html_svg_row_tables(std::size_t times) {
    return repeat("<svg><tr><foreignObject><table><table><t><t><e><table><t><g><n>", times);
}

}  // namespace orvek::hostile
