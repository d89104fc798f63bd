// Word import: any bytes as a .docx file (a file in memory, read through its path),
// and the same bytes through the in-memory reader, which must agree.
#include <cstdint>

#include "contracts.h"
#include "formats/word.h"

using namespace orvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Result<Document> from_file = read_word(file.hold(data, size));
    Result<Document> from_memory = read_word_package(bytes);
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
