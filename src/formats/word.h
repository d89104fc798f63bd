// Word (.docx) export and import.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "document/document.h"
#include "document/result.h"

namespace orvek {

// Writes `doc` as a minimal Word package into `fd`, an open, empty, seekable file.
Result<void> write_word(const Document& doc, int fd);

// Reads the Word package at `path`.
Result<Document> read_word(const std::filesystem::path& path);

// The same package as `write_word` writes, as bytes in memory.
Result<std::string> write_word_package(const Document& doc);

// Reads a Word package held in memory, exactly as `read_word` reads a file.
Result<Document> read_word_package(std::string_view package);

// The main document part ("word/document.xml") that `write_word` stores for `doc`.
// Fails when the text holds a character that Word does not allow.
Result<std::string> word_document_xml(const Document& doc);

// The largest main document part that `read_word` accepts, in bytes of XML.
inline constexpr std::size_t WORD_PART_LIMIT = 33'554'432;

}  // namespace orvek
