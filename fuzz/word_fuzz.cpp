// Word import: bytes as a .docx file (a file in memory, read through its path), and the
// same bytes through the in-memory reader, which must agree.
//
// A random mutation of a ZIP archive rarely survives its checksums, so an input that does
// not start like an archive ("PK") is taken as the parts instead: the main document part,
// optionally followed by NUL and the style part, packed into a package first. Both kinds
// reach the same reader.
#include <cstdint>
#include <string>

#include "contracts.h"
#include "formats/word.h"
#include "formats/word_zip.h"

using namespace orvek;

namespace {

constexpr std::string_view CONTENT_TYPES =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";

Result<std::string> package_of_parts(std::string_view parts) {
    std::size_t split = parts.find('\0');
    std::string_view document = parts.substr(0, split);
    if (split == std::string_view::npos)
        return word_zip::write_package({{"[Content_Types].xml", CONTENT_TYPES}, {"word/document.xml", document}});
    return word_zip::write_package({{"[Content_Types].xml", CONTENT_TYPES},
                                    {"word/document.xml", document},
                                    {"word/styles.xml", parts.substr(split + 1)}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string packed;
    if (!input.starts_with("PK")) {
        Result<std::string> package = package_of_parts(input);
        fuzz::check(package.has_value(), "packing the parts failed");
        packed = std::move(*package);
        input = packed;
    }
    Result<Document> from_file =
        read_word(file.hold(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    Result<Document> from_memory = read_word_package(input);
    fuzz::check(from_file.has_value() == from_memory.has_value(),
                "the file and the in-memory reader disagree on success");
    if (!from_file) {
        fuzz::check(fuzz::valid_utf8(from_file.error()), "message is not UTF-8");
        fuzz::check(!from_file.error().empty(), "failure without a message");
        return 0;
    }
    fuzz::check_document(*from_file);
    fuzz::check(*from_file == *from_memory, "the file and the in-memory reader read different documents");
    return 0;
}
