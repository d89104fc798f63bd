// A file's document text for reading only, mapped from the page cache where possible.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "document/result.h"
#include "formats/format.h"

namespace orvek::formats {

// The text that read_text gives, for a reader that only looks at it (the search tools).
// A plain-text or LaTeX file that needs no decoding (UTF-8 without a byte-order mark or
// carriage return; any UTF-8 for LaTeX source) is mapped, not copied: no buffer is
// allocated, cleared and filled. A file cut short by another program while mapped makes
// the process fail with SIGBUS, as with any mapped reader; the editor's own reading
// never maps.
class MappedText {
public:
    MappedText() = default;
    MappedText(MappedText&& other) noexcept;
    MappedText& operator=(MappedText&& other) noexcept;
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    ~MappedText();

    std::string_view text() const { return map_ ? std::string_view(map_, size_) : std::string_view(owned_); }
    // True when the text is the mapped file itself.
    bool mapped() const { return map_ != nullptr; }

    static Result<MappedText> open(const std::filesystem::path& path, Format format);

private:
    void release();

    const char* map_ = nullptr;  // the mapped file (size_ bytes), or null
    std::size_t size_ = 0;
    std::string owned_;  // the text when it is not mapped
};

}  // namespace orvek::formats
