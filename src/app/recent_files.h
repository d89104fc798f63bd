// The recent-files list: newest first, no two equal paths, at most 50, stored in the
// key-value store as a JSON array of strings.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek {

// Key of the list in the key-value store.
inline constexpr const char* RECENT_FILES_KEY = "recent-files";
inline constexpr std::size_t RECENT_FILES_LIMIT = 50;

// Paths compared component by component: a doubled or trailing separator does not make
// two paths different.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// `path` as it names the same file from any working directory: absolute, without "."
// components, doubled or trailing separators. A ".." goes with the folder before it as
// the system resolves it (through a folder that is a symbolic link, say), so the real
// folders are asked for the part up to the last ".."; what follows stays as given, links
// included. A path whose absolute form cannot be made (no working directory) comes back
// as it was.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// Puts `path` in its absolute form at the front, removing every equal entry, and cuts
// the list to 50.
void record_recent_path(std::vector<std::filesystem::path>& list, const std::filesystem::path& path);

// The stored form; none when a path is not valid UTF-8 (the old value then stays).
std::optional<std::string> encode_recent_files(const std::vector<std::filesystem::path>& list);
// The list of a stored value cut to its first 50 entries; none when the value is not a
// JSON array of strings.
std::optional<std::vector<std::filesystem::path>> decode_recent_files(std::string_view stored);

}  // namespace orvek
