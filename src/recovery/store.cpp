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

namespace orvek::recovery {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOCK_SUFFIX = ".lock";
constexpr std::string_view SNAPSHOT_SUFFIX = ".snapshot";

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

// The number of "<id>-<n>.snapshot", or none for any other name.
std::optional<std::uint64_t> snapshot_number(std::string_view name, std::string_view id) {
    if (name.size() <= id.size() + 1 + SNAPSHOT_SUFFIX.size() || name.substr(0, id.size()) != id ||
        name[id.size()] != '-' || !ends_with(name, SNAPSHOT_SUFFIX))
        return std::nullopt;
    std::string_view digits = name.substr(id.size() + 1, name.size() - id.size() - 1 - SNAPSHOT_SUFFIX.size());
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

Result<SnapshotInfo> read_info(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(formats::os_error(errno));
    std::string bytes(INFO_BYTES, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(filled);
    return decode_info(bytes);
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
        std::vector<std::pair<std::uint64_t, fs::path>> numbered;
        for (const std::string& other : names) {
            if (auto n = snapshot_number(other, id)) numbered.emplace_back(*n, folder / other);
        }
        std::sort(numbered.begin(), numbered.end());
        if (numbered.empty()) {
            lock->remove();
            continue;
        }
        OrphanSet set{std::move(*lock), {}};
        for (auto& [n, file] : numbered) set.files.push_back(OrphanFile{file, read_info(file)});
        sets.push_back(std::move(set));
    }
    return sets;
}

Result<fs::path> set_aside(const fs::path& file) {
    for (int i = 0; i < 1000; ++i) {
        fs::path target = file;
        target += i == 0 ? std::string(".unreadable") : "." + std::to_string(i) + ".unreadable";
        // Never over an earlier one.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno != EEXIST) return failure(formats::os_error(errno));
    }
    return failure(formats::os_error(EEXIST));
}

}  // namespace orvek::recovery
