// Opening a LaTeX source: any bytes, taken over unchanged when they are UTF-8.
#include <cstdint>

#include "contracts.h"
#include "formats/transfer.h"

using namespace orvek;

// Holds each input in a file and reads it as a LaTeX source; the read must succeed exactly for
// valid UTF-8 input, and then give back the bytes unchanged with every style zero.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the memory file is built once and serves every run.
    static fuzz::MemoryFile file;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Result<Document> document = read_latex_source(file.hold(data, size));
    fuzz::check(document.has_value() == fuzz::valid_utf8(bytes),
                "a LaTeX source is read exactly when it is valid UTF-8");
    if (!document) return 0;
    fuzz::check_document(*document);
    fuzz::check(document->text == bytes, "a LaTeX source was changed on reading");
    for (Style style : document->styles) fuzz::check(style == 0, "LaTeX source carries a style");
    return 0;
}
