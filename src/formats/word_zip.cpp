// ZIP writing and reading for Word packages, through libzip.
#include "formats/word_zip.h"

#include <zip.h>

#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace orvek::word_zip {
namespace {

// Messages of the archive reader are libzip's own, after a German lead-in.
constexpr const char* ARCHIVE_UNREADABLE = "Die Word-Datei ist kein lesbares ZIP-Archiv: ";
constexpr const char* PART_UNREADABLE = "Die Word-Datei lässt sich nicht entpacken: ";
constexpr const char* ARCHIVE_NOT_WRITTEN = "Das ZIP-Archiv ließ sich nicht schreiben: ";
constexpr const char* ENTRY_MISSING = "specified file not found in archive";

// MS-DOS date of 1980-01-01 (year 0 from 1980, month 1, day 1) and time 00:00:00.
constexpr zip_uint16_t DOS_DATE_1980_01_01 = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t DOS_TIME_MIDNIGHT = 0;
constexpr zip_uint32_t UNIX_REGULAR_0644 = S_IFREG | 0644;
constexpr zip_int32_t DEFLATE_LEVEL = 6;

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileClose>;

// Reads everything the buffer source `source` holds after the archive was closed.
Result<std::string> take_buffer(zip_source_t* source) {
    if (zip_source_open(source) < 0) {
        return failure(ARCHIVE_NOT_WRITTEN + error_text(zip_source_error(source)));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::string bytes;
    if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        bytes.reserve(stat.size);
    }
    char chunk[1 << 16];
    for (;;) {
        zip_int64_t got = zip_source_read(source, chunk, sizeof chunk);
        if (got < 0) {
            std::string message = ARCHIVE_NOT_WRITTEN + error_text(zip_source_error(source));
            zip_source_close(source);
            return failure(std::move(message));
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    zip_source_close(source);
    return bytes;
}

}  // namespace

std::string os_error(int number) {
    return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

Result<std::string> write_package(std::initializer_list<Entry> entries) {
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) {
        std::string message = ARCHIVE_NOT_WRITTEN + error_text(&error);
        zip_error_fini(&error);
        return failure(std::move(message));
    }
    // The archive takes a reference on close; ours keeps the written bytes readable.
    zip_source_keep(buffer.get());
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        std::string message = ARCHIVE_NOT_WRITTEN + error_text(&error);
        zip_error_fini(&error);
        return failure(std::move(message));
    }
    zip_error_fini(&error);
    auto fail = [&]() -> Result<std::string> {
        std::string message = ARCHIVE_NOT_WRITTEN + error_text(zip_get_error(archive));
        zip_discard(archive);
        return failure(std::move(message));
    };
    for (const Entry& entry : entries) {
        // The content is borrowed: it outlives zip_close below.
        zip_source_t* data = zip_source_buffer(archive, entry.content.data(),
                                               entry.content.size(), 0);
        if (!data) return fail();
        std::string name(entry.name);
        zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            return fail();
        }
        auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, DEFLATE_LEVEL) < 0 ||
            zip_file_set_dostime(archive, i, DOS_TIME_MIDNIGHT, DOS_DATE_1980_01_01, 0) < 0 ||
            zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                             UNIX_REGULAR_0644 << 16) < 0) {
            return fail();
        }
    }
    if (zip_close(archive) < 0) return fail();
    return take_buffer(buffer.get());
}

Result<Archive> Archive::open(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // libzip takes empty input for an empty archive; a file with no bytes is none.
    if (bytes.empty()) {
        zip_error_set(&error, ZIP_ER_NOZIP, 0);
        std::string message = ARCHIVE_UNREADABLE + error_text(&error);
        zip_error_fini(&error);
        return failure(std::move(message));
    }
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string message = ARCHIVE_UNREADABLE + error_text(&error);
        zip_error_fini(&error);
        return failure(std::move(message));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        std::string message = ARCHIVE_UNREADABLE + error_text(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        return failure(std::move(message));
    }
    zip_error_fini(&error);
    return Archive(archive);
}

Result<Archive> Archive::open_file(int fd, std::size_t file_size) {
    if (file_size == 0) return open({});
    int code = 0;
    zip_t* archive = zip_fdopen(fd, ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = ARCHIVE_UNREADABLE + error_text(&error);
        zip_error_fini(&error);
        return failure(std::move(message));
    }
    return Archive(archive);
}

Archive::Archive(Archive&& other) noexcept : archive_(other.archive_) {
    other.archive_ = nullptr;
}

Archive::~Archive() {
    if (archive_) zip_discard(archive_);
}

Result<void> Archive::stream_raw(const char* name, std::size_t limit, const char* too_large,
                                 Consumer consumer, void* context) const {
    zip_int64_t index = zip_name_locate(archive_, name, 0);
    if (index < 0) return failure(ENTRY_MISSING);
    auto i = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, i, 0, &stat) < 0) {
        return failure(PART_UNREADABLE + error_text(zip_get_error(archive_)));
    }
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > limit) return failure(too_large);
    FilePtr file(zip_fopen_index(archive_, i, 0));
    if (!file) return failure(PART_UNREADABLE + error_text(zip_get_error(archive_)));
    std::vector<char> chunk(1 << 16);
    std::size_t total = 0;
    for (;;) {
        zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
        if (got < 0) return failure(PART_UNREADABLE + error_text(zip_file_get_error(file.get())));
        if (got == 0) return {};
        auto size = static_cast<std::size_t>(got);
        // The declared size may lie: count what actually arrives.
        if (size > limit - total) return failure(too_large);
        total += size;
        consumer(context, chunk.data(), size);
    }
}

std::size_t Archive::declared_size(const char* name, std::size_t limit) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive_, name, 0, &stat) < 0 || !(stat.valid & ZIP_STAT_SIZE)) return 0;
    return stat.size < limit ? static_cast<std::size_t>(stat.size) : limit;
}

Result<std::string> Archive::read(const char* name, std::size_t limit,
                                  const char* too_large) const {
    std::string bytes;
    Result<void> done = stream(name, limit, too_large, [&](const char* data, std::size_t size) {
        bytes.append(data, size);
    });
    if (!done) return failure(std::move(done.error()));
    return bytes;
}

}  // namespace orvek::word_zip
