// The journal of a modified document: the edits since its base, appended as records
// that each carry their own check sum, so that a snapshot costs what was typed since
// the last one, not what the document holds.
//
// A document's recovery files are its base "<id>-<n>.snapshot" (the snapshot form of
// snapshot.h) and its journal "<id>-<n>.journal". The journal names the base it
// continues by the base's check sum, or "-" when it starts from an empty document (its
// first records then carry the whole document). Records are replacements (as the
// change tracker hands them over) and commits; only what a commit closes is restored,
// and a torn or damaged record ends the journal: everything before it counts.
//
// Every change of the files is atomic: a journal that starts over is written under
// "<…>.journal.new" until its first commit and then renamed over the old one; a
// compaction writes the new base (atomically), then a journal naming it. A journal whose
// base is not the one it names is older than that base, which then holds all of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "document/result.h"
#include "recovery/mirror.h"
#include "recovery/snapshot.h"

namespace orvek::recovery {

// The journal beside the base `snapshot_file`, and the name it is built under until its
// first commit.
std::filesystem::path journal_for(const std::filesystem::path& snapshot_file);
std::filesystem::path new_journal_for(const std::filesystem::path& snapshot_file);

// The start of a journal that continues the base with check sum `base` (none: an empty
// document), for the document described by `info`; appended to `out`.
void append_journal_header(const SnapshotInfo& info, std::optional<std::uint64_t> base, std::string& out);
// One replacement record.
void append_replacement(const Replacement& replacement, std::string& out);
// A commit: everything before it is one snapshot of a document of `size`, its window at
// `place`.
void append_commit(Extent size, const std::optional<Place>& place, std::string& out);

// The document a base (none: empty) and a journal give together. The journal's base
// sum must be the base's when it names one; a mismatch gives the base alone.
Result<Snapshot> replay(std::optional<std::string_view> base, std::string_view journal);
// Only the description, from the journal's first bytes (INFO_BYTES are enough).
Result<SnapshotInfo> journal_info(std::string_view journal_start);
// The base sum the journal's header names; none for an empty start or a bad header.
std::optional<std::uint64_t> journal_base(std::string_view journal_start);

// Reads the recovery files of `snapshot_file` (base, journal, or both) back.
Result<Snapshot> read_back(const std::filesystem::path& snapshot_file);
// The description only, read from the first bytes of the journal (or of the base when
// there is no journal).
Result<SnapshotInfo> read_back_info(const std::filesystem::path& snapshot_file);

}  // namespace orvek::recovery
