// Helpers for the converter and file tests: a scratch directory and whole-file access.
#pragma once

#include <unistd.h>

#include <cstdlib>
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
