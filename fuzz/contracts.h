// Checks shared by the fuzz targets: the contracts callers rely on, written
// independently of the code under test so that a fault there cannot hide itself.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "document/document.h"

namespace orvek::fuzz {

// A broken contract stops the process like a crash, so libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "CONTRACT BROKEN: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) broken(what);
}

// Well-formed UTF-8 after RFC 3629: shortest forms only, no surrogates, nothing above
// U+10FFFF. A plain byte walk, no table shared with src/document.
inline bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t value;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
        else return false;
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return false;
        if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) return false;
        i += length;
    }
    return true;
}

// Number of scalar values of valid UTF-8: the bytes that are no continuation byte.
inline std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

inline bool on_char_boundary(std::string_view text, std::size_t byte_offset) {
    return byte_offset == text.size() ||
           (byte_offset < text.size() &&
            (static_cast<unsigned char>(text[byte_offset]) & 0xC0) != 0x80);
}

// What every reader promises of a document: valid UTF-8, one style per character, a
// line feed always plain.
inline void check_document(const Document& document) {
    check(valid_utf8(document.text), "document text is not valid UTF-8");
    check(document.styles.size() == scalar_count(document.text),
          "document does not carry one style per character");
    std::size_t index = 0;
    for (char c : document.text) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        if (c == '\n') check(document.styles[index] == 0, "a line feed carries a style");
        ++index;
    }
}

// A file in memory (memfd) holding the current input, reached through a path as the
// readers want one. One file per process, rewritten for every input.
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("orvek-fuzz", MFD_CLOEXEC)) {
        check(fd_ >= 0, "memfd_create failed");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::filesystem::path& hold(const std::uint8_t* data, std::size_t size) {
        check(::ftruncate(fd_, 0) == 0, "ftruncate failed");
        std::size_t done = 0;
        while (done < size) {
            ssize_t written = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            check(written > 0, "pwrite failed");
            done += static_cast<std::size_t>(written);
        }
        return path_;
    }

private:
    int fd_;
    std::filesystem::path path_;
};

}  // namespace orvek::fuzz
