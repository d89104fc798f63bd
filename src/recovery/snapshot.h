// The snapshot file of one modified document: its text with every emphasis, where it
// belongs (path, how it was read) and where its window stood, in a form read back
// exactly. A snapshot whose check sum, lengths or text do not fit is refused as a whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "document/document.h"
#include "document/result.h"

namespace orvek::recovery {

// A window's place on the screen in pixels: top-left corner and size.
struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Place&) const = default;
};

// Everything about a snapshot except its document.
struct SnapshotInfo {
    std::optional<std::filesystem::path> path;  // none: an untitled document
    bool imported = false;      // converted from HTML or Word and not saved since
    bool latex_source = false;  // the verbatim source of a LaTeX file
    std::optional<Place> place;
    bool operator==(const SnapshotInfo&) const = default;
};

struct Snapshot {
    SnapshotInfo info;
    Document document;
};

// Appends the stored form of `info` and `document` to `out` (cleared first), so that
// one buffer serves many snapshots.
void encode(const SnapshotInfo& info, const Document& document, std::string& out);
std::string encode(const SnapshotInfo& info, const Document& document);

// The whole snapshot, or a German message saying why it cannot be read.
Result<Snapshot> decode(std::string_view bytes);
// Only what comes before the text: `bytes` may be the first part of the file (16 KiB
// are always enough).
Result<SnapshotInfo> decode_info(std::string_view bytes);
inline constexpr std::size_t INFO_BYTES = 16 * 1024;

// The check sum the stored forms use (FNV-1a over 64-bit words).
std::uint64_t check_sum(std::string_view bytes);
// The check sum at the end of a stored snapshot (as `encode` wrote it); none when the
// bytes do not end like one.
std::optional<std::uint64_t> stored_sum(std::string_view bytes);

// The name the questions use for the snapshot's document: its file name, or
// "Unbenannt".
std::string document_name(const SnapshotInfo& info);

}  // namespace orvek::recovery
