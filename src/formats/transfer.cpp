// Reading files into documents and writing documents atomically.
#include "formats/transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "document/unicode.h"
#include "formats/html_export.h"
#include "formats/html_import.h"
#include "formats/word.h"
#include "latex/latex.h"

namespace orvek {

namespace formats {

namespace {

constexpr std::string_view INVALID_UTF8 = "stream did not contain valid UTF-8";
constexpr std::string_view NOT_REGULAR = "Die Datei ist keine gewöhnliche Datei.";
constexpr std::string_view OUT_OF_MEMORY =
    "Nicht genug Speicher, um die Datei zu lesen. Die Datei ist zu groß für diesen Rechner.";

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

// Temporary files of ours are named ".tmp", six random characters, ".orvek": a name no
// other program is likely to use, so a save may remove one that a killed save left.
constexpr std::string_view TEMPORARY_PREFIX = ".tmp";
constexpr std::string_view TEMPORARY_SUFFIX = ".orvek";
constexpr std::size_t TEMPORARY_RANDOM = 6;
constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_name() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    std::string name(TEMPORARY_PREFIX);
    for (std::size_t i = 0; i < TEMPORARY_RANDOM; ++i) name += ALPHABET[pick(device)];
    name += TEMPORARY_SUFFIX;
    return name;
}

// The temporary file of one write. While the write runs, the file holds an exclusive
// flock: another save that finds the name locked leaves it alone, and the lock goes
// with the process, so a file whose lock can be taken belongs to a save that died.
// The file is either unnamed (O_TMPFILE) until its content is complete, or named from
// the start where the file system cannot make unnamed files.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::filesystem::path path, bool named)
        : fd_(fd), path_(std::move(path)), named_(named) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // The name goes before the descriptor (and with it the lock).
    ~TemporaryFile() {
        if (named_) ::unlink(path_.c_str());
        fd_.close();
    }
    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    bool named() const { return named_; }
    // The unnamed file's content is complete: give it its temporary name.
    void set_linked(std::filesystem::path path) {
        path_ = std::move(path);
        named_ = true;
    }
    // The rename took the name away; closes the descriptor and drops the lock.
    void mark_renamed() {
        named_ = false;
        fd_.close();
    }

private:
    FileDescriptor fd_;
    std::filesystem::path path_;
    bool named_;
};

std::string temporary_failure(int error, const std::filesystem::path& path) {
    return os_error(error) + " at path " + quoted(path);
}

// Whether `fd` is still the file named `path` (no other save removed the name between
// our exclusive creation and our lock).
bool still_named(int fd, const std::filesystem::path& path) {
    struct stat open_info {};
    struct stat named_info {};
    return ::fstat(fd, &open_info) == 0 && ::lstat(path.c_str(), &named_info) == 0 &&
           open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino;
}

// Creates a new named temporary file in `directory`, exclusively, mode 0600 and locked.
Result<std::unique_ptr<TemporaryFile>> create_named(const std::filesystem::path& directory) {
    // A name that exists already is drawn again; anything else is a real failure.
    constexpr int ATTEMPTS = 64;
    std::filesystem::path path;
    int error = EEXIST;
    for (int attempt = 0; attempt < ATTEMPTS && error == EEXIST; ++attempt) {
        path = directory / random_name();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // The umask may have narrowed the mode; the file is the owner's alone either way.
        ::fchmod(fd, 0600);
        ::flock(fd, LOCK_EX);
        if (still_named(fd, path)) return std::make_unique<TemporaryFile>(fd, path, true);
        // Another save took the fresh file for a dead one's before we locked it.
        ::close(fd);
        error = EEXIST;
    }
    return failure(temporary_failure(error, path));
}

// Creates the temporary file for a write into `directory`: unnamed where the file
// system allows it, else named.
Result<std::unique_ptr<TemporaryFile>> create_temporary(const std::filesystem::path& directory,
                                                       const WriteCalls& calls) {
    int fd = calls.open_unnamed(directory.c_str());
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::flock(fd, LOCK_EX);
        return std::make_unique<TemporaryFile>(fd, std::filesystem::path(), false);
    }
    int error = errno;
    // Old kernels and file systems without O_TMPFILE answer with one of these.
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS)
        return create_named(directory);
    return failure(temporary_failure(error, directory / random_name()));
}

// Links the complete unnamed file under a fresh temporary name in `directory`.
Result<void> link_temporary(TemporaryFile& temporary, const std::filesystem::path& directory) {
    constexpr int ATTEMPTS = 64;
    std::string proc_path = "/proc/self/fd/" + std::to_string(temporary.fd());
    std::filesystem::path path;
    int error = EEXIST;
    for (int attempt = 0; attempt < ATTEMPTS && error == EEXIST; ++attempt) {
        path = directory / random_name();
        int linked = ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc, linking a descriptor directly needs CAP_DAC_READ_SEARCH.
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(temporary.fd(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            temporary.set_linked(path);
            return {};
        }
        error = errno;
    }
    return failure(temporary_failure(error, path));
}

// Whether `name` has the form of our temporary files.
bool is_temporary_name(std::string_view name) {
    if (name.size() != TEMPORARY_PREFIX.size() + TEMPORARY_RANDOM + TEMPORARY_SUFFIX.size())
        return false;
    if (!name.starts_with(TEMPORARY_PREFIX) || !name.ends_with(TEMPORARY_SUFFIX)) return false;
    std::string_view random = name.substr(TEMPORARY_PREFIX.size(), TEMPORARY_RANDOM);
    return random.find_first_not_of(ALPHABET) == std::string_view::npos;
}

// Removes the temporary files that saves killed before their rename left in
// `directory`: regular files of ours, owned by this user, that no running save holds
// locked. Failures are ignored; the save itself does not depend on this.
void remove_stale_temporaries(const std::filesystem::path& directory) {
    int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0) return;
    DIR* listing = ::fdopendir(directory_fd);
    if (!listing) {
        ::close(directory_fd);
        return;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing))
        if (is_temporary_name(entry->d_name)) candidates.emplace_back(entry->d_name);
    for (const std::string& name : candidates) {
        FileDescriptor fd(::openat(directory_fd, name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat open_info {};
        if (::fstat(fd.get(), &open_info) != 0 || !S_ISREG(open_info.st_mode) ||
            open_info.st_uid != ::geteuid())
            continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save is running
        // Unlink only the file we hold locked, not one that took its name meanwhile.
        struct stat named_info {};
        if (::fstatat(directory_fd, name.c_str(), &named_info, AT_SYMLINK_NOFOLLOW) != 0 ||
            named_info.st_dev != open_info.st_dev || named_info.st_ino != open_info.st_ino)
            continue;
        ::unlinkat(directory_fd, name.c_str(), 0);
    }
    ::closedir(listing);
}

// The file a write replaces: `path` itself, or the final target of the chain of
// symbolic links at `path`, so that a save through a link changes the file the link
// names and the link stays. A link whose target does not exist yet names the file to
// create. A chain longer than the kernel follows fails as the kernel would (ELOOP).
Result<std::filesystem::path> final_target(const std::filesystem::path& path) {
    constexpr int MAX_LINKS = 40;  // the kernel's own limit for one path
    std::filesystem::path current = path;
    for (int followed = 0; followed <= MAX_LINKS; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code error;
        std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) return failure(os_error(error.value()));
        // A relative link is relative to the folder that holds it.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return failure(os_error(ELOOP));
}

// What a replaced regular file hands on to the file that replaces it: its mode, owner,
// group and extended attributes (the POSIX ACLs among them, as system.posix_acl_access).
struct KeptMetadata {
    struct stat info {};
    std::vector<std::pair<std::string, std::string>> attributes;  // name, value
};

// The names of the extended attributes of `path` (not following a link), each ending
// in NUL as the kernel lists them; empty where there are none or none can be listed.
std::string attribute_names(const std::filesystem::path& path) {
    std::string names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size <= 0) return {};
        names.resize(static_cast<std::size_t>(size));
        size = ::llistxattr(path.c_str(), names.data(), names.size());
        if (size >= 0) {
            names.resize(static_cast<std::size_t>(size));
            return names;
        }
        if (errno != ERANGE) return {};  // ERANGE: the list grew meanwhile
    }
    return {};
}

// The metadata of the regular file at `path`, or nothing for a new file (or anything
// that is not a regular file, which the rename then refuses or replaces as before).
// An attribute that cannot be read (user.* without read permission) is left out.
std::optional<KeptMetadata> read_metadata(const std::filesystem::path& path) {
    KeptMetadata kept;
    if (::lstat(path.c_str(), &kept.info) != 0 || !S_ISREG(kept.info.st_mode)) return std::nullopt;
    std::string names = attribute_names(path);
    for (std::size_t start = 0; start < names.size();) {
        std::size_t end = names.find('\0', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        start = end + 1;
        ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size));
        kept.attributes.emplace_back(std::move(name), std::move(value));
    }
    return kept;
}

// Gives the new file `fd` what the replaced file had, as far as the process may set
// it. The owner first: changing it clears set-user-ID and set-group-ID bits, which the
// mode then sets again. Where the owner cannot be kept (another user's file that we
// may write), the file becomes ours and loses set-user-ID. Where the group cannot be
// kept, the file's group is ours: it gets the rights others had, not the rights of the
// replaced file's group, and no set-group-ID; the access ACL, whose owning-group entry
// would then grant our group those rights, is not carried over either. Attributes the
// process may not set (trusted.*, security.* without privilege, a file system without
// them) are skipped: the save does not fail for them.
void apply_metadata(int fd, const KeptMetadata& kept) {
    constexpr std::string_view ACCESS_ACL = "system.posix_acl_access";
    struct stat fresh {};
    if (::fstat(fd, &fresh) != 0) return;
    bool owner_kept = fresh.st_uid == kept.info.st_uid;
    bool group_kept = fresh.st_gid == kept.info.st_gid;
    if (!owner_kept || !group_kept) {
        if (::fchown(fd, kept.info.st_uid, kept.info.st_gid) == 0) {
            owner_kept = group_kept = true;
        } else if (!group_kept && ::fchown(fd, static_cast<uid_t>(-1), kept.info.st_gid) == 0) {
            group_kept = true;
        }
    }
    mode_t mode = kept.info.st_mode & 07777;
    if (!owner_kept) mode &= ~S_ISUID;
    if (!group_kept) mode = (mode & ~(S_ISGID | S_IRWXG)) | ((mode & S_IRWXO) << 3);
    ::fchmod(fd, mode);
    for (const auto& [name, value] : kept.attributes) {
        if (!group_kept && name == ACCESS_ACL) continue;
        ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
    }
}

// The message for a failed write or sync: a full disk or a file size limit in German
// words, since the user can act on them; anything else as the system says it.
std::string write_failure(int error) {
    std::string number = " (os error " + std::to_string(error) + ")";
    if (error == ENOSPC || error == EDQUOT)
        return "Auf dem Datenträger ist nicht genug Platz frei. Die Datei wurde nicht "
               "gespeichert; die vorhandene Datei ist unverändert." + number;
    if (error == EFBIG)
        return "Die Datei ist größer, als hier gespeichert werden darf. Die Datei wurde "
               "nicht gespeichert; die vorhandene Datei ist unverändert." + number;
    return os_error(error);
}

Result<void> write_all(const WriteCalls& calls, int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = calls.write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure(write_failure(errno));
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
    case Format::Word: {
        // Built in memory first, then written like the other formats.
        Result<std::string> package = write_word_package(document);
        if (!package) return failure(std::move(package.error()));
        return write_all(calls, fd, *package);
    }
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

int open_for_reading(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come. With
    // it, a regular file that another program holds a lease on (a file server's) is
    // refused at once: that one is opened again, waiting for the lease like any program.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd;
}

std::string os_error(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

Result<std::string> read_bytes(const std::filesystem::path& path) {
    FileDescriptor fd(open_for_reading(path));
    if (fd.get() < 0) return failure(os_error(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure(os_error(errno));
    // A device, a FIFO or a socket may never end (/dev/zero) or never answer.
    if (S_ISDIR(info.st_mode)) return failure(os_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return failure(std::string(NOT_REGULAR));
    // Read straight into the string: its size first follows the file's size, then grows
    // geometrically while the file still yields bytes (a file of /proc says size 0).
    std::string bytes;
    std::size_t capacity = 1 << 16;
    if (info.st_size > 0) capacity = static_cast<std::size_t>(info.st_size) + 1;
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

namespace {

// The decoded text of a plain-text or HTML file.
Result<std::string> read_decoded(const std::filesystem::path& path) {
    Result<std::string> bytes = read_bytes(path);
    if (!bytes) return failure(std::move(bytes.error()));
    return decode_text(std::move(*bytes));
}

// The bytes of a LaTeX source, checked to be UTF-8 and otherwise unchanged.
Result<std::string> read_source(const std::filesystem::path& path) {
    Result<std::string> bytes = read_bytes(path);
    if (!bytes) return failure(std::move(bytes.error()));
    if (!unicode::is_valid_utf8(*bytes)) return failure(std::string(INVALID_UTF8));
    return bytes;
}

}  // namespace

Result<Document> read(const std::filesystem::path& path, Format format) {
    // A regular file larger than the memory at hand ends here, as a message; every
    // partial buffer went with the stack.
    try {
        if (format == Format::Word) return read_word(path);
        Result<std::string> text = read_decoded(path);
        if (!text) return failure(std::move(text.error()));
        if (format == Format::Html) return read_html(*text);
        // A LaTeX format given here is read like plain text; the open flow reads LaTeX
        // files through read_latex_source.
        return plain_document(std::move(*text));
    } catch (const std::bad_alloc&) {
        return failure(std::string(OUT_OF_MEMORY));
    }
}

Result<std::string> read_text(const std::filesystem::path& path, Format format) {
    try {
        switch (format) {
        case Format::PlainText:
            return read_decoded(path);
        case Format::Latex:
            return read_source(path);
        case Format::Html:
        case Format::Word:
            break;
        }
    } catch (const std::bad_alloc&) {
        return failure(std::string(OUT_OF_MEMORY));
    }
    Result<Document> document = read(path, format);
    if (!document) return failure(std::move(document.error()));
    return document->text.str();
}

WriteCalls::WriteCalls()
    : open_unnamed([](const char* directory) {
          return ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      }),
      write([](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }),
      sync([](int fd) { return ::fsync(fd); }),
      rename([](const char* from, const char* to) { return ::rename(from, to); }) {}

Result<void> write(const std::filesystem::path& path, Format format, const Document& document) {
    return write(path, format, document, WriteCalls());
}

namespace {

// Writes what `content` puts into a new temporary file beside the file that `path`
// names (the final target of a symbolic link, in that target's own folder), syncs it and
// renames it onto that file; on failure the temporary file goes and the target stays.
// A kill at any moment leaves the target whole (old or new): until the content is
// complete and synced the temporary file has no name at all (where the file system
// allows it), so only a kill between link and rename leaves a file behind, and the
// next save into the directory removes it.
Result<void> write_through_temporary(const std::filesystem::path& path, const WriteCalls& calls,
                                     const std::function<Result<void>(int fd)>& content) {
    Result<std::filesystem::path> resolved = final_target(path);
    if (!resolved) return failure(std::move(resolved.error()));
    const std::filesystem::path& target = *resolved;
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    remove_stale_temporaries(directory);
    Result<std::unique_ptr<TemporaryFile>> created = create_temporary(directory, calls);
    if (!created) return failure(std::move(created.error()));
    TemporaryFile& temporary = **created;
    if (Result<void> written = content(temporary.fd()); !written) return written;
    // Taken as late as possible, so a change made while the content was written counts;
    // the sync below then covers the metadata too.
    if (std::optional<KeptMetadata> kept = read_metadata(target)) apply_metadata(temporary.fd(), *kept);
    if (calls.sync(temporary.fd()) != 0) return failure(write_failure(errno));
    if (!temporary.named())
        if (Result<void> linked = link_temporary(temporary, directory); !linked) return linked;
    if (calls.rename(temporary.path().c_str(), target.c_str()) != 0)
        return failure(os_error(errno));
    temporary.mark_renamed();
    // Make the rename itself durable; the file is saved whether or not this succeeds.
    if (int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        directory_fd >= 0) {
        ::fsync(directory_fd);
        ::close(directory_fd);
    }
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

Result<void> write_streamed(const std::filesystem::path& path,
                            const std::function<Result<void>(const ByteSink& write)>& produce) {
    WriteCalls calls;
    return write_through_temporary(path, calls, [&](int fd) {
        return produce([&](std::string_view bytes) { return write_all(calls, fd, bytes); });
    });
}

}  // namespace formats

Result<Document> read_latex_source(const std::filesystem::path& path) {
    // A regular file larger than the memory at hand ends here, as a message.
    try {
        Result<std::string> text = formats::read_text(path, Format::Latex);
        if (!text) return failure(std::move(text.error()));
        return formats::plain_document(std::move(*text));
    } catch (const std::bad_alloc&) {
        return failure(std::string(formats::OUT_OF_MEMORY));
    }
}

}  // namespace orvek
