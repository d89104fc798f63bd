// Helpers for the converter and file tests: a scratch directory and whole-file access.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.h"

namespace orvek::test {

// A fresh directory for one test, removed with everything in it afterwards.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvek-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (!made) std::abort();
        path_ = made;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Names of the entries of the directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// While alive, the whole process (every thread) acts as the user "nobody" when it runs
// as root, so that file permissions stop it as they stop a user: a test of a refused
// write then runs in CI, which runs as root. Only the effective ids and the
// supplementary groups change; the real and saved ids stay root, so the destructor can
// change back. Other users stay as they are. Files the test touches meanwhile must be
// reachable for everyone.
class ActAsUnprivilegedUser {
public:
    ActAsUnprivilegedUser() {
        if (::geteuid() != 0) return;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            error_ = "there is no user nobody";
            return;
        }
        int count = ::getgroups(0, nullptr);
        groups_.resize(count > 0 ? count : 0);
        if (count > 0) ::getgroups(count, groups_.data());
        changed_ = true;
        if (::setgroups(0, nullptr) != 0 || ::setegid(nobody->pw_gid) != 0 || ::seteuid(nobody->pw_uid) != 0)
            error_ = std::string("cannot act as nobody: ") + std::strerror(errno);
    }
    ActAsUnprivilegedUser(const ActAsUnprivilegedUser&) = delete;
    ActAsUnprivilegedUser& operator=(const ActAsUnprivilegedUser&) = delete;
    ~ActAsUnprivilegedUser() {
        if (!changed_) return;
        if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(groups_.size(), groups_.data()) != 0) std::abort();
    }
    // Empty when the process now acts without root's rights.
    const std::string& error() const { return error_; }

private:
    bool changed_ = false;
    std::vector<gid_t> groups_;
    std::string error_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A document from (text, style) pieces, built with push.
inline Document make_document(std::initializer_list<std::pair<std::string, Style>> pieces) {
    Document document;
    for (const auto& [text, style] : pieces) push(document, text, style);
    return document;
}

}  // namespace orvek::test

namespace orvek {

// Readable failure output: the runs of a document.
inline void PrintTo(const Document& document, std::ostream* out) {
    *out << "[";
    for (const Run& run : runs(document)) *out << "{\"" << run.text << "\" " << int(run.style) << "}";
    *out << "] (" << document.styles.size() << " styles)";
}

}  // namespace orvek
