// Reading files into documents and writing documents atomically.
#include "formats/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "document/unicode.h"
#include "formats/html_export.h"
#include "formats/html_import.h"
#include "formats/word.h"
#include "latex/latex.h"

namespace orvek {

namespace formats {

namespace {

constexpr std::string_view INVALID_UTF8 = "stream did not contain valid UTF-8";

// A path as the messages quote it: in double quotes, with quotes and backslashes escaped.
std::string quoted(const std::filesystem::path& path) {
    std::string out = "\"";
    for (char c : path.native()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Closes a descriptor on every way out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return fd_; }
    // Closes now; returns the error number of a failed close, or 0.
    int close() {
        if (fd_ < 0) return 0;
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// The temporary file of one write: removed again unless the rename took it away.
class TemporaryFile {
public:
    TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~TemporaryFile() {
        fd_.close();
        if (!renamed_) ::unlink(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }
    FileDescriptor& fd() { return fd_; }
    void mark_renamed() { renamed_ = true; }

private:
    std::filesystem::path path_;
    FileDescriptor fd_;
    bool renamed_ = false;
};

std::string random_name() {
    static constexpr std::string_view ALPHABET =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += ALPHABET[pick(device)];
    return name;
}

struct CreatedFile {
    std::filesystem::path path;
    int fd;
};

// Creates a new temporary file in `directory`, exclusively and with mode 0600.
Result<CreatedFile> create_temporary(const std::filesystem::path& directory) {
    // A name that exists already is drawn again; anything else is a real failure.
    constexpr int ATTEMPTS = 64;
    std::filesystem::path path;
    int error = EEXIST;
    for (int attempt = 0; attempt < ATTEMPTS && error == EEXIST; ++attempt) {
        path = directory / random_name();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The umask may have narrowed the mode; the file is the owner's alone either way.
            ::fchmod(fd, 0600);
            return CreatedFile{path, fd};
        }
        error = errno;
    }
    return failure(os_error(error) + " at path " + quoted(path));
}

Result<void> write_all(const WriteCalls& calls, int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = calls.write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure(os_error(errno));
        }
        if (written == 0) return failure("failed to write whole buffer");
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> write_content(const WriteCalls& calls, int fd, Format format,
                           const Document& document) {
    switch (format) {
    case Format::PlainText:
        return write_all(calls, fd, document.text);
    case Format::Html:
        return write_all(calls, fd, write_html(document));
    case Format::Latex:
        return write_all(calls, fd, latex::write(document));
    case Format::Word:
        return write_word(document, fd);
    }
    return {};
}

// The text with the empty style on every character, as push builds it; the text is
// taken over rather than copied.
Document plain_document(std::string text) {
    Document document;
    document.styles.assign(unicode::count_chars(text), 0);
    document.text = std::move(text);
    return document;
}

}  // namespace

std::string os_error(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

Result<std::string> read_bytes(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return failure(os_error(errno));
    // Read straight into the string: its size first follows the file's size, then grows
    // geometrically while the file still yields bytes.
    std::string bytes;
    struct stat info {};
    std::size_t capacity = 1 << 16;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1;
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size()) bytes.resize(size == 0 ? capacity : 2 * size);
        ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure(os_error(errno));
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    bytes.resize(size);
    return bytes;
}

namespace {

// Drops the first `start` bytes and turns CR LF and lone CR into LF, in one pass: the
// stretches between carriage returns move whole; a text without any (the usual case)
// only loses its first bytes.
void normalize_from(std::string& bytes, std::size_t start) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    auto next_cr = [&](std::size_t from) {
        const void* found = std::memchr(data + from, '\r', size - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    };
    std::size_t in = start;
    std::size_t cr = next_cr(in);
    if (cr == size) {
        bytes.erase(0, start);
        return;
    }
    std::size_t out = 0;
    for (;;) {
        std::memmove(bytes.data() + out, data + in, cr - in);
        out += cr - in;
        if (cr == size) break;
        bytes[out++] = '\n';
        in = cr + 1;
        if (in < size && data[in] == '\n') ++in;
        cr = next_cr(in);
    }
    bytes.resize(out);
}

}  // namespace

std::string normalize_line_ends(std::string text) {
    normalize_from(text, 0);
    return text;
}

Result<std::string> decode_text(std::string bytes) {
    if (!unicode::is_valid_utf8(bytes)) return failure(std::string(INVALID_UTF8));
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    std::size_t start = 0;
    while (std::string_view(bytes).substr(start, BOM.size()) == BOM) start += BOM.size();
    normalize_from(bytes, start);
    return bytes;
}

Result<Document> read(const std::filesystem::path& path, Format format) {
    if (format == Format::Word) return read_word(path);
    Result<std::string> bytes = read_bytes(path);
    if (!bytes) return failure(std::move(bytes.error()));
    Result<std::string> text = decode_text(std::move(*bytes));
    if (!text) return failure(std::move(text.error()));
    if (format == Format::Html) return read_html(*text);
    // A LaTeX format given here is read like plain text; the open flow reads LaTeX
    // files through read_latex_source.
    return plain_document(std::move(*text));
}

WriteCalls::WriteCalls()
    : write([](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }),
      sync([](int fd) { return ::fsync(fd); }),
      rename([](const char* from, const char* to) { return ::rename(from, to); }) {}

Result<void> write(const std::filesystem::path& path, Format format, const Document& document) {
    return write(path, format, document, WriteCalls());
}

namespace {

// Writes what `content` puts into a new temporary file beside `path`, syncs it and
// renames it onto `path`; on failure the temporary file goes and the target stays.
Result<void> write_through_temporary(const std::filesystem::path& path, const WriteCalls& calls,
                                     const std::function<Result<void>(int fd)>& content) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) directory = ".";
    Result<CreatedFile> created = create_temporary(directory);
    if (!created) return failure(std::move(created.error()));
    TemporaryFile temporary(created->path, created->fd);
    int fd = created->fd;
    if (Result<void> written = content(fd); !written) return written;
    if (calls.sync(fd) != 0) return failure(os_error(errno));
    if (int error = temporary.fd().close(); error != 0) return failure(os_error(error));
    if (calls.rename(temporary.path().c_str(), path.c_str()) != 0)
        return failure(os_error(errno));
    temporary.mark_renamed();
    return {};
}

}  // namespace

Result<void> write(const std::filesystem::path& path, Format format, const Document& document,
                   const WriteCalls& calls) {
    return write_through_temporary(path, calls,
                                   [&](int fd) { return write_content(calls, fd, format, document); });
}

Result<void> write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    WriteCalls calls;
    return write_through_temporary(path, calls, [&](int fd) { return write_all(calls, fd, bytes); });
}

}  // namespace formats

Result<Document> read_latex_source(const std::filesystem::path& path) {
    Result<std::string> bytes = formats::read_bytes(path);
    if (!bytes) return failure(std::move(bytes.error()));
    if (!unicode::is_valid_utf8(*bytes)) return failure(std::string(formats::INVALID_UTF8));
    return formats::plain_document(std::move(*bytes));
}

}  // namespace orvek
