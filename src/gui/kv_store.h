// The application frame's persisted key-value store: text values under text keys,
// kept in one file that is always replaced as a whole.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "document/result.h"

namespace orvek::gui {

// Entries in key order; keys and values are arbitrary text (UTF-8).
using StoreEntries = std::map<std::string, std::string, std::less<>>;

// The file format: a header line, then one line per entry, key and value separated by a
// tab, with backslash escapes for backslash, tab, line feed and carriage return.
std::string encode_store(const StoreEntries& entries);
// The entries of a stored file, or none when the text is not a complete, well-formed
// store (a truncated last line, an unknown escape, invalid UTF-8, a missing header).
std::optional<StoreEntries> decode_store(std::string_view text);

class KvStore {
public:
    // File name of the store inside its folder.
    static constexpr std::string_view FILE_NAME = "store.txt";

    // $XDG_DATA_HOME/orvek-editor when XDG_DATA_HOME is an absolute path, else
    // $HOME/.local/share/orvek-editor; none when neither gives an absolute path.
    static std::optional<std::filesystem::path> default_folder();

    // Reads the store in `folder`. A missing, unreadable or damaged file counts as
    // absent: the store starts empty and the next flush replaces the file.
    static KvStore load(std::filesystem::path folder);

    std::optional<std::string> get(std::string_view key) const;
    // Sets a value; marks the store dirty only when the value really changes.
    void set(std::string_view key, std::string value);
    void remove(std::string_view key);
    const StoreEntries& entries() const { return entries_; }

    // True when entries changed since the load or the last successful flush.
    bool dirty() const { return dirty_; }

    // Writes every entry atomically when the store is dirty: a new temporary file in the
    // folder, written and synced, then renamed over the store file (the folder is
    // created when missing). On failure the old file stays untouched, the store stays
    // dirty and the message says why.
    Result<void> flush();

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file() const { return folder_ / FILE_NAME; }

private:
    std::filesystem::path folder_;
    StoreEntries entries_;
    bool dirty_ = false;
};

}  // namespace orvek::gui
