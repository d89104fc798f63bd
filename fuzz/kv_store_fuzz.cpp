// The key-value store file: any bytes through the decoder; whatever it accepts must
// encode and decode back to the same entries.
#include <cstdint>

#include "contracts.h"
#include "gui/kv_store.h"

using namespace orvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<gui::StoreEntries> entries = gui::decode_store(text);
    if (!entries) return 0;
    fuzz::check(fuzz::valid_utf8(text), "a store that is not UTF-8 was accepted");
    for (const auto& [key, value] : *entries) {
        fuzz::check(fuzz::valid_utf8(key), "a key is not UTF-8");
        fuzz::check(fuzz::valid_utf8(value), "a value is not UTF-8");
    }
    std::string encoded = gui::encode_store(*entries);
    std::optional<gui::StoreEntries> again = gui::decode_store(encoded);
    fuzz::check(again.has_value(), "an encoded store does not decode");
    fuzz::check(*again == *entries, "an encoded store decodes to other entries");
    fuzz::check(gui::encode_store(*again) == encoded, "the encoding is not stable");
    return 0;
}
