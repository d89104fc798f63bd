// HTML import: any bytes as an .html file. Besides the document's contract, the cheap
// nesting bound taken before parsing must never fall below the depth the parser builds,
// or a deep page would reach the parser's quadratic work unchecked.
#include <cstdint>
#include <cstdio>

#include "contracts.h"
#include "formats/html_import.h"
#include "formats/html_nesting.h"
#include "formats/transfer.h"
#include "gumbo_depth.h"

using namespace orvek;
using orvek::testing::parsed_depth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    Result<Document> document = formats::read(file.hold(data, size), Format::Html);
    if (document) fuzz::check_document(*document);

    Result<std::string> text =
        formats::decode_text(std::string(reinterpret_cast<const char*>(data), size));
    if (!text) return 0;
    // A page that the look before parsing refuses never reaches the parser.
    HtmlShape shape = html_shape(*text);
    if (shape.nesting > HTML_NESTING_LIMIT || shape.elements > html_element_limit(text->size()) ||
        shape.attribute_pairs > attribute_pair_limit(text->size()))
        return 0;
    std::size_t bound = shape.nesting;
    // The bound counts below the body, the depth from the html element: body and its
    // children add the two levels.
    std::size_t depth = parsed_depth(*text);
    if (depth > bound + 2) {
        std::fprintf(stderr, "bound %zu, parsed depth %zu\n", bound, depth);
        fuzz::broken("the nesting bound is below the parsed depth");
    }
    return 0;
}
