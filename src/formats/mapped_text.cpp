// A file's document text for reading only, mapped from the page cache where possible.
#include "formats/mapped_text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "document/unicode.h"
#include "formats/transfer.h"

namespace orvek::formats {

MappedText::MappedText(MappedText&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)), size_(std::exchange(other.size_, 0)),
      owned_(std::move(other.owned_)) {}

MappedText& MappedText::operator=(MappedText&& other) noexcept {
    if (this != &other) {
        release();
        map_ = std::exchange(other.map_, nullptr);
        size_ = std::exchange(other.size_, 0);
        owned_ = std::move(other.owned_);
    }
    return *this;
}

MappedText::~MappedText() { release(); }

void MappedText::release() {
    if (map_) ::munmap(const_cast<char*>(map_), size_);
    map_ = nullptr;
    size_ = 0;
}

namespace {

// Whether the plain-text reader would change these bytes: a leading byte-order mark is
// dropped, CR LF and CR become LF.
bool needs_decoding(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") || std::memchr(bytes.data(), '\r', bytes.size()) != nullptr;
}

}  // namespace

Result<MappedText> MappedText::open(const std::filesystem::path& path, Format format) {
    MappedText result;
    auto read_instead = [&]() -> Result<MappedText> {
        Result<std::string> text = read_text(path, format);
        if (!text) return failure(std::move(text.error()));
        result.owned_ = std::move(*text);
        return std::move(result);
    };
    if (format != Format::PlainText && format != Format::Latex) return read_instead();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(os_error(errno));
    struct stat info {};
    // Pipes, devices and empty files are read; a directory fails there as it should.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return read_instead();
    }
    auto size = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return read_instead();
    ::madvise(map, size, MADV_SEQUENTIAL);
    result.map_ = static_cast<const char*>(map);
    result.size_ = size;
    // Text that is not UTF-8 or that the reader changes goes the ordinary way, which
    // gives the same message or the decoded text.
    std::string_view bytes = result.text();
    bool usable = unicode::is_valid_utf8(bytes) && !(format == Format::PlainText && needs_decoding(bytes));
    if (!usable) {
        result.release();
        return read_instead();
    }
    return result;
}

}  // namespace orvek::formats
