// The stored forms' common pieces: LEB128 numbers and a reader that takes a byte
// string apart step by step, each step failing softly on damaged or cut-off input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvek::recovery {

inline void append_leb128(std::string& out, std::uint64_t value) {
    do {
        unsigned char byte = value & 0x7F;
        value >>= 7;
        out += static_cast<char>(value ? byte | 0x80 : byte);
    } while (value);
}

class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    // The next line without its line feed; none at the end.
    std::optional<std::string_view> line() {
        std::size_t end = bytes_.find('\n', pos_);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view found = bytes_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return found;
    }
    // The line after `key` and a space.
    std::optional<std::string_view> field(std::string_view key) {
        auto l = line();
        if (!l || l->size() < key.size() + 1 || l->substr(0, key.size()) != key || (*l)[key.size()] != ' ')
            return std::nullopt;
        return l->substr(key.size() + 1);
    }
    std::optional<std::string_view> take(std::size_t count) {
        if (bytes_.size() - pos_ < count) return std::nullopt;
        std::string_view found = bytes_.substr(pos_, count);
        pos_ += count;
        return found;
    }
    std::optional<std::uint64_t> leb128() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= bytes_.size()) return std::nullopt;
            auto byte = static_cast<unsigned char>(bytes_[pos_++]);
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) return value;
        }
        return std::nullopt;
    }
    bool done() const { return pos_ == bytes_.size(); }
    std::size_t position() const { return pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace orvek::recovery
