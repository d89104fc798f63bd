// ZIP writing and reading for Word packages. Parts are deflated and inflated with
// libdeflate, which works on whole buffers several times faster than zlib; a large part
// is deflated on two threads, its first third in pieces by zlib (which, unlike
// libdeflate, can end a stream with blocks that another stream may follow). The archive
// around the parts is written here and read through libzip.
#include "formats/word_zip.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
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

struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileClose>;

// The archive's fixed record layouts (PKWARE APPNOTE 4.3.7, 4.3.12, 4.3.16).
constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054B50;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::uint16_t VERSION_NEEDED = 20;                       // 2.0: deflate
constexpr std::uint16_t VERSION_MADE_BY = (ZIP_OPSYS_UNIX << 8) | 20;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::uint64_t ZIP32_MAX = std::numeric_limits<std::uint32_t>::max();

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

// A part of at least this many bytes is deflated in two pieces at once: below it, the
// second thread would save less than it costs to start.
constexpr std::size_t SPLIT_FROM = std::size_t{1} << 19;

// How many of a part's `size` bytes zlib deflates on the second thread. zlib takes
// about 1.75 times libdeflate's time for the same bytes, so with a third each thread is
// busy for about as long. The point depends on the size alone, so that the same part
// always gives the same bytes, whatever the threads did.
std::size_t head_size(std::size_t size) { return size < SPLIT_FROM ? 0 : size / 3; }

// What the local and the central header of an entry both record about its data.
struct EntryFields {
    std::uint32_t crc;
    std::uint32_t compressed_size;
    std::uint32_t size;
};

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

void store32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The fields from the version to the date, the same in both headers. No flags: names are
// ASCII, the data is neither encrypted nor followed by a descriptor.
void put_common_fields(std::string& out) {
    put16(out, VERSION_NEEDED);
    put16(out, 0);  // general purpose flags
    put16(out, METHOD_DEFLATE);
    put16(out, DOS_TIME_MIDNIGHT);
    put16(out, DOS_DATE_1980_01_01);
}

// A local header whose CRC and sizes are filled in by `fill_local_header` once the data
// behind it is compressed.
void append_local_header(std::string& out, std::string_view name) {
    put32(out, LOCAL_HEADER_SIGNATURE);
    put_common_fields(out);
    put32(out, 0);  // CRC-32
    put32(out, 0);  // compressed size
    put32(out, 0);  // uncompressed size
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);  // extra field length
    out += name;
}

void fill_local_header(std::string& out, std::size_t header_at, const EntryFields& fields) {
    store32(out, header_at + 14, fields.crc);
    store32(out, header_at + 18, fields.compressed_size);
    store32(out, header_at + 22, fields.size);
}

void append_central_header(std::string& out, std::string_view name, const EntryFields& fields,
                           std::uint32_t local_header_at) {
    put32(out, CENTRAL_HEADER_SIGNATURE);
    put16(out, VERSION_MADE_BY);
    put_common_fields(out);
    put32(out, fields.crc);
    put32(out, fields.compressed_size);
    put32(out, fields.size);
    put16(out, static_cast<std::uint16_t>(name.size()));
    put16(out, 0);  // extra field length
    put16(out, 0);  // comment length
    put16(out, 0);  // disk number
    put16(out, 0);  // internal attributes
    put32(out, UNIX_REGULAR_0644 << 16);
    put32(out, local_header_at);
    out += name;
}

void append_end_record(std::string& out, std::uint16_t entries, std::uint32_t directory_size,
                       std::uint32_t directory_at) {
    put32(out, END_RECORD_SIGNATURE);
    put16(out, 0);  // this disk
    put16(out, 0);  // disk of the central directory
    put16(out, entries);
    put16(out, entries);
    put32(out, directory_size);
    put32(out, directory_at);
    put16(out, 0);  // comment length
}

// Compressed bytes in a buffer that is not cleared first: only what the compressor
// writes is ever touched.
struct Deflated {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // in bytes, of the data written so far
};

// `input` as raw deflate at level 6 ending in a final block; empty on failure. Throws
// nothing, so that a helper thread is always joined.
std::optional<Deflated> deflate_final(libdeflate_compressor& compressor, std::string_view input) {
    std::size_t bound = libdeflate_deflate_compress_bound(&compressor, input.size());
    Deflated out{std::unique_ptr<char[]>(new (std::nothrow) char[bound])};
    if (!out.bytes) return std::nullopt;
    out.size = libdeflate_deflate_compress(&compressor, input.data(), input.size(),
                                           out.bytes.get(), bound);
    // The bound is what the compressor guarantees to fit in.
    if (out.size == 0) return std::nullopt;
    return out;
}

// A zlib compressor for raw deflate at level 6, freed with the object.
class ZlibDeflater {
public:
    ZlibDeflater() {
        ready_ = deflateInit2(&stream_, DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, /*memLevel=*/8,
                              Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;
    ~ZlibDeflater() {
        if (ready_) deflateEnd(&stream_);
    }
    bool ready() const { return ready_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ready_;
};

// `input` as raw deflate at level 6 in non-final blocks only, ending byte-aligned after
// a sync flush (an empty stored block), so that a further deflate stream may follow it
// directly; empty on failure. `deflater` is reset first, so that every piece gives the
// same bytes whichever deflater (and thread) took it. Throws nothing: it runs on the
// helper thread too.
std::optional<Deflated> deflate_open(ZlibDeflater& deflater, std::string_view input) {
    z_stream& stream = deflater.stream();
    if (!deflater.ready() || deflateReset(&stream) != Z_OK) return std::nullopt;
    // zlib's bound covers a final block; the flush adds at most a few bytes to it.
    std::size_t capacity = deflateBound(&stream, static_cast<uLong>(input.size())) + 16;
    Deflated out{std::unique_ptr<char[]>(new (std::nothrow) char[capacity])};
    if (!out.bytes) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.bytes.get());
    stream.avail_out = static_cast<uInt>(capacity);
    // With room left over, the flush is complete.
    if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0 ||
        stream.avail_out == 0) {
        return std::nullopt;
    }
    out.size = capacity - stream.avail_out;
    return out;
}

// The head of a large part is cut into this many pieces, each deflated on its own. The
// helper thread takes them in order; the calling thread, once the rest is done, takes
// whatever is left, so that a helper that gets little processor time (on a busy
// machine) does not hold up the whole write.
constexpr std::size_t HEAD_PIECES = 4;

struct HeadPiece {
    std::string_view input;
    std::optional<Deflated> output;  // empty until deflated, or on failure
    std::uint32_t crc = 0;           // of the input
};

// Appends `content` to `archive` as one raw deflate stream at level 6 and returns the
// CRC-32 of the content; empty on failure. A large content is cut at `head_size`: zlib
// deflates the head's pieces, mostly on a second thread, while libdeflate deflates the
// rest, whose final block ends the stream. The cuts depend on the size alone and each
// piece is deflated from a fresh start, so the bytes are the same whichever thread did
// what, or without a second thread.
std::optional<std::uint32_t> append_deflated(std::string& archive,
                                             libdeflate_compressor& compressor,
                                             std::string_view content) {
    std::size_t head = head_size(content.size());
    if (head == 0) {
        std::optional<Deflated> whole = deflate_final(compressor, content);
        if (!whole) return std::nullopt;
        archive.append(whole->bytes.get(), whole->size);
        return static_cast<std::uint32_t>(libdeflate_crc32(0, content.data(), content.size()));
    }
    std::array<HeadPiece, HEAD_PIECES> pieces;
    std::size_t piece_size = head / HEAD_PIECES;
    for (std::size_t i = 0; i < HEAD_PIECES; ++i) {
        std::size_t end = i + 1 == HEAD_PIECES ? head : (i + 1) * piece_size;
        pieces[i].input = content.substr(i * piece_size, end - i * piece_size);
    }
    std::string_view rest = content.substr(head);
    std::atomic<std::size_t> next_piece{0};
    auto take_pieces = [&] {
        std::optional<ZlibDeflater> deflater;  // set up at the first piece taken
        for (std::size_t i; (i = next_piece.fetch_add(1)) < HEAD_PIECES;) {
            if (!deflater) deflater.emplace();
            HeadPiece& piece = pieces[i];
            piece.output = deflate_open(*deflater, piece.input);
            piece.crc = static_cast<std::uint32_t>(
                libdeflate_crc32(0, piece.input.data(), piece.input.size()));
        }
    };
    std::optional<std::thread> helper;
    try {
        helper.emplace(take_pieces);
    } catch (const std::system_error&) {
        // Without a helper this thread deflates every piece below.
    }
    std::optional<Deflated> closing = deflate_final(compressor, rest);
    auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, rest.data(), rest.size()));
    take_pieces();
    if (helper) helper->join();
    if (!closing) return std::nullopt;
    std::uint32_t head_crc = 0;
    for (const HeadPiece& piece : pieces) {
        if (!piece.output) return std::nullopt;
        archive.append(piece.output->bytes.get(), piece.output->size);
        head_crc = static_cast<std::uint32_t>(crc32_combine(
            head_crc, piece.crc, static_cast<z_off_t>(piece.input.size())));
    }
    archive.append(closing->bytes.get(), closing->size);
    return static_cast<std::uint32_t>(
        crc32_combine(head_crc, crc, static_cast<z_off_t>(rest.size())));
}

}  // namespace

std::string os_error(int number) {
    return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

Result<std::string> write_package(std::initializer_list<Entry> entries) {
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(DEFLATE_LEVEL));
    if (!compressor) return failure(std::string(ARCHIVE_NOT_WRITTEN) + "Malloc failure");
    std::string archive;
    std::string directory;
    std::size_t reserve = 0;
    for (const Entry& entry : entries) {
        // The pages beyond what the compressed data fills are never touched.
        reserve += LOCAL_HEADER_SIZE + entry.name.size() +
                   libdeflate_deflate_compress_bound(compressor.get(), entry.content.size());
    }
    archive.reserve(reserve);
    std::uint16_t count = 0;
    for (const Entry& entry : entries) {
        // Without the 64-bit extensions every size and offset must fit in 32 bits.
        if (entry.content.size() > ZIP32_MAX || archive.size() > ZIP32_MAX ||
            entry.name.size() > UINT16_MAX || count == UINT16_MAX) {
            return failure(std::string(ARCHIVE_NOT_WRITTEN) + "Archive too large");
        }
        std::size_t header_at = archive.size();
        append_local_header(archive, entry.name);
        std::size_t data_at = archive.size();
        std::optional<std::uint32_t> crc = append_deflated(archive, *compressor, entry.content);
        if (!crc) return failure(std::string(ARCHIVE_NOT_WRITTEN) + "Compression error");
        std::size_t compressed = archive.size() - data_at;
        if (compressed > ZIP32_MAX) {
            return failure(std::string(ARCHIVE_NOT_WRITTEN) + "Archive too large");
        }
        EntryFields fields{
            .crc = *crc,
            .compressed_size = static_cast<std::uint32_t>(compressed),
            .size = static_cast<std::uint32_t>(entry.content.size()),
        };
        fill_local_header(archive, header_at, fields);
        append_central_header(directory, entry.name, fields,
                              static_cast<std::uint32_t>(header_at));
        ++count;
    }
    if (archive.size() > ZIP32_MAX || directory.size() > ZIP32_MAX) {
        return failure(std::string(ARCHIVE_NOT_WRITTEN) + "Archive too large");
    }
    auto directory_at = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    append_end_record(archive, count, static_cast<std::uint32_t>(directory.size()),
                      directory_at);
    return archive;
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
    // Without ZIP_CHECKCONS: that check compares every entry's local header with its
    // central record and refuses the whole archive for a difference in an entry we never
    // read (its time, say), which pandoc, Python's zipfile and unzip all accept. An entry
    // we do read is checked by its own CRC and sizes as it is inflated.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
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
    zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);  // no ZIP_CHECKCONS, as in open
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

namespace {

// Anonymous memory whose pages can be handed back to the system while the rest is still
// in use: the inflated part is passed on in pieces, and each piece's pages are released
// once it has been consumed, so that the part and the document built from it do not
// both sit in memory whole.
class PageBuffer {
public:
    explicit PageBuffer(std::size_t size) : size_(size) {
        void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0);
        data_ = pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
    }
    PageBuffer(PageBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
    PageBuffer& operator=(PageBuffer&&) = delete;
    ~PageBuffer() {
        if (data_) ::munmap(data_, size_);
    }

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Gives the whole pages below `end` (at most the size) back; reading them again
    // would give zeros. Never touches memory beyond the buffer's own mapping.
    void release_before(std::size_t end) {
        std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::size_t whole = std::min(end, size_) / page * page;
        if (whole > released_) {
            ::madvise(data_ + released_, whole - released_, MADV_DONTNEED);
            released_ = whole;
        }
    }

private:
    char* data_;
    std::size_t size_;  // in bytes
    std::size_t released_ = 0;
};

// Pieces in which an inflated part is passed on.
constexpr std::size_t PIECE = std::size_t{1} << 20;

// The entry's data inflated with libdeflate into a buffer of exactly its declared size,
// with the CRC checked; empty when the entry is not plain deflate or anything about it
// disagrees with its headers (damaged data, sizes that lie, a wrong CRC). Such entries
// are left to libzip's own reading, which reports them as it always has.
std::optional<PageBuffer> inflate_whole(zip_t* archive, zip_uint64_t index,
                                        const zip_stat_t& stat) {
    constexpr zip_uint64_t NEEDED = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                    ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & NEEDED) != NEEDED || stat.comp_method != ZIP_CM_DEFLATE ||
        stat.encryption_method != ZIP_EM_NONE || stat.size == 0) {
        return std::nullopt;
    }
    FilePtr file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
    if (!file) return std::nullopt;
    auto compressed = std::make_unique_for_overwrite<char[]>(stat.comp_size);
    zip_uint64_t have = 0;
    while (have < stat.comp_size) {
        zip_int64_t got = zip_fread(file.get(), compressed.get() + have, stat.comp_size - have);
        if (got <= 0) return std::nullopt;
        have += static_cast<zip_uint64_t>(got);
    }
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return std::nullopt;
    PageBuffer data(stat.size);
    if (!data.data()) return std::nullopt;
    // Without an actual-size argument the data must fill the buffer exactly.
    if (libdeflate_deflate_decompress(decompressor.get(), compressed.get(), stat.comp_size,
                                      data.data(), stat.size, nullptr) != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    if (libdeflate_crc32(0, data.data(), stat.size) != stat.crc) return std::nullopt;
    return data;
}

}  // namespace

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
    if (std::optional<PageBuffer> whole = inflate_whole(archive_, i, stat)) {
        // The consumer keeps nothing of a piece it was given (Expat copies what it has
        // not parsed yet), so the piece's pages can go.
        for (std::size_t at = 0; at < whole->size(); at += PIECE) {
            consumer(context, whole->data() + at, std::min(PIECE, whole->size() - at));
            whole->release_before(at + PIECE);
        }
        return {};
    }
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
