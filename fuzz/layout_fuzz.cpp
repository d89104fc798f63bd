// The stored layout (the key-value store's "editor-layout" value): any text through the
// lenient reader; whatever it accepts must store and read back equal.
#include <cstdint>

#include "contracts.h"
#include "layout/layout.h"

using namespace orvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Result<Layout> layout = read_stored(text);
    Layout fallback = parse_stored(text);
    if (!layout) {
        fuzz::check(fallback == Layout{}, "unusable text does not give the defaults");
        return 0;
    }
    fuzz::check(fallback == *layout, "parse_stored and read_stored disagree");
    std::string stored = to_stored(*layout);
    Result<Layout> again = read_stored(stored);
    if (!again) {
        std::fprintf(stderr, "stored form %s refused: %s\n", stored.c_str(), again.error().c_str());
        fuzz::broken("a stored layout does not read back");
    }
    if (!(*again == *layout)) {
        std::fprintf(stderr, "stored form %s\n", stored.c_str());
        fuzz::broken("a stored layout reads back different");
    }
    fuzz::check(to_stored(*again) == stored, "the stored form is not stable");
    return 0;
}
