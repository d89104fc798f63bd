// Opening a plain-text file: any bytes, read through a file as "Öffnen…" reads them.
#include <cstdint>

#include "contracts.h"
#include "formats/transfer.h"

using namespace orvek;

// A UTF-8 input must be read and anything else refused; what is read must carry no style, no
// carriage return and no leading byte-order mark.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Result<Document> document = formats::read(file.hold(data, size), Format::PlainText);
    fuzz::check(document.has_value() == fuzz::valid_utf8(bytes),
                "plain text is read exactly when it is valid UTF-8");
    if (!document) return 0;
    fuzz::check_document(*document);
    for (Style style : document->styles) fuzz::check(style == 0, "plain text carries a style");
    // Every carriage return in the input, alone or before a line feed, must be gone from the text.
    fuzz::check(document->text.find('\r') == std::string::npos, "a carriage return survived");
    // These three bytes are the UTF-8 byte-order mark: a valid input that begins with it must
    // still be read, but without the mark.
    fuzz::check(!document->text.view().starts_with("\xEF\xBB\xBF"), "a leading byte-order mark survived");
    return 0;
}
