// Helpers for the Word converter tests: packages built from XML written in the test.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "document/document.h"
#include "formats/word.h"
#include "formats/word_zip.h"

namespace orvek::word_test {

inline constexpr std::string_view W_NS =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A main document part in the Transitional namespace (prefix w) whose body holds `body`.
inline std::string document_xml(std::string_view body) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w=")") +
           std::string(W_NS) + R"(" xmlns:re="urn:orvek-editor:format"><w:body>)" +
           std::string(body) + "</w:body></w:document>";
}

// A package holding the given main document part and, when given, a styles part.
inline std::string package(std::string_view document,
                           std::optional<std::string_view> styles = std::nullopt) {
    Result<std::string> bytes =
        styles ? word_zip::write_package({{"word/document.xml", document},
                                          {"word/styles.xml", *styles}})
               : word_zip::write_package({{"word/document.xml", document}});
    if (!bytes) return {};
    return *bytes;
}

// Reads a package whose body holds `body`.
inline Result<Document> read_body(std::string_view body,
                                  std::optional<std::string_view> styles = std::nullopt) {
    return read_word_package(package(document_xml(body), styles));
}

// A document built from (text, style) pieces with push.
inline Document make(std::initializer_list<std::pair<std::string_view, Style>> pieces) {
    Document doc;
    for (const auto& [text, style] : pieces) push(doc, text, style);
    return doc;
}

}  // namespace orvek::word_test
