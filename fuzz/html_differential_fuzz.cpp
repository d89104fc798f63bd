// The direct reader of plain HTML against the full parser: on the same text, whenever
// the direct reader gives a document, the parser must give exactly that document (text
// and styles) and must not refuse the page. The bytes are tried as a whole page and, since
// random bytes seldom form one the direct reader takes, as the body of a plain page.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "contracts.h"
#include "formats/html_fast.h"
#include "formats/html_import.h"
#include "formats/transfer.h"

using namespace orvek;

namespace {

void compare(const std::string& page) {
    std::optional<Document> direct = read_html_fast(page);
    if (!direct) return;  // handed over: the parser alone reads it
    fuzz::check_document(*direct);
    Result<Document> parsed = read_html_parsed(page);
    if (!parsed) {
        std::fprintf(stderr, "parser refused: %s\n", parsed.error().c_str());
        fuzz::broken("the direct reader read a page the parser refuses");
    }
    fuzz::check(direct->text == parsed->text, "the two readers give different text");
    fuzz::check(direct->styles == parsed->styles, "the two readers give different styles");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Result<std::string> text =
        formats::decode_text(std::string(reinterpret_cast<const char*>(data), size));
    if (!text) return 0;
    compare(*text);
    compare("<!doctype html><html><head><title>t</title></head><body>" + *text + "</body></html>");
    return 0;
}
