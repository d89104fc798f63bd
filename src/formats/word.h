// Word (.docx) export and import.
#pragma once

#include <filesystem>

#include "document/document.h"
#include "document/result.h"

namespace orvek {

// Writes `doc` as a minimal Word package into `fd`, an open, empty, seekable file.
Result<void> write_word(const Document& doc, int fd);

// Reads the Word package at `path`.
Result<Document> read_word(const std::filesystem::path& path);

}  // namespace orvek
