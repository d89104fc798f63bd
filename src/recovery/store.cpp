// The recovery folder's files: private folder, lock files taken with flock, the scan
// for orphaned sets.
#include "recovery/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include "formats/transfer.h"
#include "recovery/journal.h"

namespace orvek::recovery {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOCK_SUFFIX = ".lock";
constexpr std::string_view SNAPSHOT_SUFFIX = ".snapshot";
constexpr std::string_view JOURNAL_SUFFIX = ".journal";
constexpr std::string_view NEW_JOURNAL_SUFFIX = ".journal.new";

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string random_id() {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string id;
    for (int i = 0; i < 16; ++i) id += "0123456789abcdef"[digit(device)];
    return id;
}

// The number of "<id>-<n><suffix>", or none for any other name.
std::optional<std::uint64_t> numbered(std::string_view name, std::string_view id, std::string_view suffix) {
    if (name.size() <= id.size() + 1 + suffix.size() || name.substr(0, id.size()) != id ||
        name[id.size()] != '-' || !ends_with(name, suffix))
        return std::nullopt;
    std::string_view digits = name.substr(id.size() + 1, name.size() - id.size() - 1 - suffix.size());
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// The number of a document's base or journal ("<id>-<n>.snapshot", "<id>-<n>.journal").
std::optional<std::uint64_t> snapshot_number(std::string_view name, std::string_view id) {
    if (auto n = numbered(name, id, SNAPSHOT_SUFFIX)) return n;
    return numbered(name, id, JOURNAL_SUFFIX);
}

// Takes the lock at `path` when nobody holds it and the file is still the one named so
// (the editor that held it may have removed it meanwhile).
std::optional<HeldLock> try_take(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
        ::close(fd);
        return std::nullopt;
    }
    return HeldLock(fd, path);
}

}  // namespace

fs::path default_folder() {
    fs::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && fs::path(state).is_absolute()) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home ? home : "/") / ".local" / "state";
    }
    return base / "orvek-editor" / "recovery";
}

Result<void> make_private_folder(const fs::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure(formats::os_error(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return failure(formats::os_error(errno));
    if (!S_ISDIR(info.st_mode)) return failure(formats::os_error(ENOTDIR));
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return failure(formats::os_error(errno));
    return {};
}

HeldLock::HeldLock(HeldLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldLock::~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
}

void HeldLock::remove() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(std::exchange(fd_, -1));
}

Result<SnapshotSet> SnapshotSet::create(const fs::path& folder) {
    if (auto made = make_private_folder(folder); !made) return failure(made.error());
    SnapshotSet set;
    set.folder_ = folder;
    set.id_ = random_id();
    // Locked under a name the scan ignores, then renamed: no other editor ever sees the
    // lock file unlocked.
    fs::path fresh = folder / ("." + set.id_ + ".lock.new");
    int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failure(formats::os_error(errno));
    fs::path path = folder / (set.id_ + std::string(LOCK_SUFFIX));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(fresh.c_str());
        ::close(fd);
        return failure(formats::os_error(error));
    }
    set.lock_ = HeldLock(fd, path);
    return set;
}

fs::path SnapshotSet::file_for(std::uint64_t document) const {
    return folder_ / (id_ + "-" + std::to_string(document) + std::string(SNAPSHOT_SUFFIX));
}

std::vector<OrphanSet> take_orphans(const fs::path& folder, const std::string& own_id) {
    std::vector<OrphanSet> sets;
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.' || !ends_with(name, LOCK_SUFFIX)) continue;
        std::string id = name.substr(0, name.size() - LOCK_SUFFIX.size());
        if (id == own_id) continue;
        std::optional<HeldLock> lock = try_take(folder / name);
        if (!lock) continue;
        // One entry per document, named by its base (which may not exist: a journal
        // that starts from an empty document needs none).
        std::vector<std::pair<std::uint64_t, fs::path>> found;
        for (const std::string& other : names) {
            if (auto n = snapshot_number(other, id)) found.emplace_back(*n, folder / (id + "-" + std::to_string(*n) + std::string(SNAPSHOT_SUFFIX)));
            // A journal that never reached its first commit holds nothing to restore.
            if (numbered(other, id, NEW_JOURNAL_SUFFIX)) ::unlink((folder / other).c_str());
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        if (found.empty()) {
            lock->remove();
            continue;
        }
        OrphanSet set{std::move(*lock), {}};
        for (auto& [n, file] : found) set.files.push_back(OrphanFile{file, read_back_info(file)});
        sets.push_back(std::move(set));
    }
    return sets;
}

namespace {

Result<fs::path> set_one_aside(const fs::path& file) {
    for (int i = 0; i < 1000; ++i) {
        fs::path target = file;
        target += i == 0 ? std::string(".unreadable") : "." + std::to_string(i) + ".unreadable";
        // Never over an earlier one.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno != EEXIST) return failure(formats::os_error(errno));
    }
    return failure(formats::os_error(EEXIST));
}

}  // namespace

Result<fs::path> set_aside(const fs::path& file) {
    // The journal and its base are kept together; the name given back is the base's
    // when it exists.
    std::error_code error;
    const fs::path journal = journal_for(file);
    std::optional<Result<fs::path>> journal_aside;
    if (fs::exists(journal, error)) journal_aside = set_one_aside(journal);
    if (fs::exists(file, error) || !journal_aside) return set_one_aside(file);
    return *journal_aside;
}

}  // namespace orvek::recovery
