// The persisted key-value store: encoding, loading and the atomic rewrite.
#include "gui/kv_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "document/unicode.h"

namespace orvek::gui {

namespace {

// decode_store requires text to start with exactly these bytes, line feed included, so a file of
// any other format or version decodes to none and load treats it as absent.
constexpr std::string_view HEADER = "orvek-editor store 1\n";

// Only the four bytes the format uses as separators or as escape mark are escaped; all other
// bytes, UTF-8 sequences included, are copied unchanged. Example: a, tab, b becomes the four
// characters a, backslash, t, b.
void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

// Undoes append_escaped; none on an unknown or cut-off escape or a raw control byte
// that the writer never leaves unescaped.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The line was already split at its first tab, so a second raw tab on a line ends up in
        // the value and is rejected here.
        if (c == '\t' || c == '\n' || c == '\r') return std::nullopt;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A lone backslash as the last byte is a cut-off escape.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return std::nullopt;
        }
    }
    // UTF-8 is checked on the decoded bytes, after the escapes are undone.
    if (!unicode::is_valid_utf8(out)) return std::nullopt;
    return out;
}

std::string errno_text(int error) { return std::strerror(error); }

// Writes all of `data` to `fd`, retrying short writes and interruptions.
bool write_all(int fd, std::string_view data) {
    // write may accept fewer bytes than asked; the view is advanced past what went out. Any
    // failure other than EINTR returns false with errno still set for the caller.
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string encode_store(const StoreEntries& entries) {
    std::string out(HEADER);
    for (const auto& [key, value] : entries) {
        append_escaped(out, key);
        out += '\t';
        append_escaped(out, value);
        out += '\n';
    }
    return out;
}

std::optional<StoreEntries> decode_store(std::string_view text) {
    if (!text.starts_with(HEADER)) return std::nullopt;
    text.remove_prefix(HEADER.size());
    StoreEntries entries;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // One incomplete line fails the whole decode, not only its own entry.
        if (end == std::string_view::npos) return std::nullopt;  // cut off mid-line
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        auto key = unescape(line.substr(0, tab));
        auto value = unescape(line.substr(tab + 1));
        if (!key || !value) return std::nullopt;
        // A key that appears twice keeps its later value.
        entries.insert_or_assign(std::move(*key), std::move(*value));
    }
    return entries;
}

std::optional<std::filesystem::path> KvStore::default_folder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset.
    if (data_home && *data_home) {
        std::filesystem::path base(data_home);
        // Relative values are invalid by the XDG rules and would depend on the
        // working directory: they are ignored like an unset variable.
        if (base.is_absolute()) return base / "orvek-editor";
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::filesystem::path base(home);
        if (base.is_absolute()) return base / ".local" / "share" / "orvek-editor";
    }
    return std::nullopt;
}

KvStore KvStore::load(std::filesystem::path folder) {
    KvStore store;
    store.folder_ = std::move(folder);
    std::ifstream in(store.file(), std::ios::binary);
    // In every early return and on a failed decode the entries stay empty and the store stays
    // clean, so the damaged file is only replaced once a set or remove makes it dirty.
    if (!in) return store;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return store;
    if (auto entries = decode_store(text.str())) store.entries_ = std::move(*entries);
    return store;
}

std::optional<std::string> KvStore::get(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void KvStore::set(std::string_view key, std::string value) {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        // Setting the same value again leaves the store clean, so flush does nothing.
        if (it->second == value) return;
        it->second = std::move(value);
    } else {
        entries_.emplace(std::string(key), std::move(value));
    }
    dirty_ = true;
}

void KvStore::remove(std::string_view key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    entries_.erase(it);
    dirty_ = true;
}

Result<void> KvStore::flush() {
    // A clean store touches nothing on disk.
    if (!dirty_) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        return failure("Der Ordner für die Einstellungen konnte nicht angelegt werden: " +
                       ec.message());
    }
    // The temporary file lies in the target folder so that rename stays within one file system.
    // mkstemp overwrites the X's in place, hence the writable buffer.
    std::string temp = (folder_ / ".store.XXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return failure("Die Einstellungen konnten nicht gespeichert werden: " +
                       errno_text(errno));
    }
    std::string data = encode_store(entries_);
    bool ok = write_all(fd, data) && ::fsync(fd) == 0;
    // errno is saved right away so that close cannot overwrite the cause; a failing close only
    // supplies the error when the write and sync had succeeded.
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), file().c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // The temporary file is removed on every failure, and dirty_ stays true so that a later flush
    // tries again.
    if (!ok) {
        ::unlink(temp.c_str());
        return failure("Die Einstellungen konnten nicht gespeichert werden: " +
                       errno_text(error));
    }
    // The rename itself must survive a crash too: sync the folder's entry.
    int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced is not reported: the new file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    dirty_ = false;
    return {};
}

}  // namespace orvek::gui
