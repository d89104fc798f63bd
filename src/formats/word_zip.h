// The ZIP side of Word packages: writing the fixed entries and reading one part.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "document/result.h"

struct zip;

namespace orvek::word_zip {

struct Entry {
    std::string_view name;
    std::string_view content;
};

// An archive holding `entries` in this order: deflate level 6, modification time
// 1980-01-01 00:00:00, Unix mode 0644 for regular files, no 64-bit extensions. The
// same entries always give the same bytes.
Result<std::string> write_package(std::initializer_list<Entry> entries);

// An archive opened from bytes in memory, which must outlive it.
class Archive {
public:
    static Result<Archive> open(std::string_view bytes);
    // An archive read from the open regular file `fd`, which it then owns; on failure
    // the caller keeps `fd`.
    static Result<Archive> open_file(int fd, std::size_t file_size);
    Archive(Archive&& other) noexcept;
    Archive& operator=(Archive&&) = delete;
    ~Archive();

    // The entry named exactly `name`, decompressed. Fails with "specified file not
    // found in archive" when there is none, and with `too_large` when the entry
    // declares or inflates to more than `limit` bytes.
    Result<std::string> read(const char* name, std::size_t limit, const char* too_large) const;

    // The uncompressed size that the entry named `name` declares, at most `limit`;
    // 0 when there is no such entry or it declares none.
    std::size_t declared_size(const char* name, std::size_t limit) const;

    // Streams the entry named `name` to `sink(const char*, size_t)` in pieces, with the
    // same failures as `read`. Reading stops after `limit` + 1 bytes.
    template <class Sink>
    Result<void> stream(const char* name, std::size_t limit, const char* too_large,
                        Sink&& sink) const;

private:
    explicit Archive(::zip* archive) : archive_(archive) {}
    using Consumer = void (*)(void* context, const char* data, std::size_t size);
    Result<void> stream_raw(const char* name, std::size_t limit, const char* too_large,
                            Consumer consumer, void* context) const;

    ::zip* archive_;
};

template <class Sink>
Result<void> Archive::stream(const char* name, std::size_t limit, const char* too_large,
                             Sink&& sink) const {
    return stream_raw(
        name, limit, too_large,
        [](void* context, const char* data, std::size_t size) {
            (*static_cast<std::remove_reference_t<Sink>*>(context))(data, size);
        },
        &sink);
}

// "<description> (os error <n>)" for the system error `number`.
std::string os_error(int number);

}  // namespace orvek::word_zip
