// The journal's stored form:
//
//   orvek-journal 1
//   base <check sum of the base, 16 hex digits, or ->
//   info <bytes>
//   <the description as a snapshot of an empty document (snapshot.h)>
//   records, each: <kind byte> <payload length, 4 bytes little-endian> <payload>
//                  <check sum of kind, length and payload, 8 bytes little-endian>
//
// Kind 'R', a replacement: start bytes, start characters, replaced bytes, replaced
// characters, text bytes (LEB128 numbers), the text, the number of style runs, then
// each run as its length (LEB128) and its style byte.
// Kind 'C', a commit: the document's bytes and characters (LEB128), then 0, or 1 and the
// window's place as four zigzag LEB128 numbers.
#include "recovery/journal.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "document/unicode.h"
#include "formats/transfer.h"
#include "recovery/byte_reader.h"

namespace orvek::recovery {

namespace fs = std::filesystem;

namespace {

// The header's first line, compared byte for byte including its line feed; any other start makes
// read_header refuse the whole input.
constexpr std::string_view MAGIC = "orvek-journal 1\n";
// The one message every refused header, record or replay reports, so a caller cannot tell which
// check failed.
constexpr std::string_view UNREADABLE = "Die Wiederherstellungsdatei ist beschädigt oder unvollständig.";
constexpr char REPLACE = 'R';
constexpr char COMMIT = 'C';
// A record's head is the kind byte plus a four-byte little-endian payload length, and its tail is
// an eight-byte check sum, so even an empty payload takes 13 bytes.
constexpr std::size_t RECORD_HEAD = 1 + 4;
constexpr std::size_t RECORD_TAIL = 8;
// No record is larger: a replacement's text comes in portions far below it.
constexpr std::size_t MAX_PAYLOAD = 1u << 30;

// Appends the low `bytes` bytes of `value`, least significant first: 0x0102 with 4 bytes gives 02
// 01 00 00.
void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The inverse of append_le for up to eight bytes: byte i is shifted by 8·i, so the bytes 02 01
// give 0x0102.
std::uint64_t read_le(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return value;
}

// Maps signed to unsigned so that small negative numbers stay short as LEB128: 0→0, -1→1, 1→2,
// -2→3. The arithmetic shift v >> 63 is all ones for a negative v. unzigzag undoes it.
std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

struct Header {
    std::optional<std::uint64_t> base;
    SnapshotInfo info;
    std::size_t end = 0;  // where the records start
};

// Returns none on any mismatch. The base must be a single "-" or exactly 16 hex digits, all
// consumed by from_chars.
std::optional<Header> read_header(std::string_view bytes) {
    if (bytes.substr(0, MAGIC.size()) != MAGIC) return std::nullopt;
    ByteReader in(bytes.substr(MAGIC.size()));
    Header header;
    auto base = in.field("base");
    if (!base) return std::nullopt;
    if (*base != "-") {
        std::uint64_t sum = 0;
        auto [end, error] = std::from_chars(base->data(), base->data() + base->size(), sum, 16);
        if (base->size() != 16 || error != std::errc{} || end != base->data() + base->size()) return std::nullopt;
        header.base = sum;
    }
    auto info_size = in.field("info");
    if (!info_size) return std::nullopt;
    std::size_t size = 0;
    // The info size must be a plain decimal that fills its whole field; take then fails when fewer
    // bytes remain than it names.
    auto [end, error] = std::from_chars(info_size->data(), info_size->data() + info_size->size(), size);
    if (error != std::errc{} || end != info_size->data() + info_size->size()) return std::nullopt;
    auto info = in.take(size);
    if (!info) return std::nullopt;
    Result<Snapshot> described = decode(*info);
    // The description is stored as a snapshot of an empty document, so one that decodes with text
    // is refused.
    if (!described || !described->document.text.empty()) return std::nullopt;
    header.info = std::move(described->info);
    // The reader's positions count from after the magic, so MAGIC.size() is added to give an
    // offset into the whole input.
    header.end = MAGIC.size() + in.position();
    return header;
}

struct Record {
    char kind = 0;
    std::string_view payload;
};

// The record at `pos`, when it is whole and its check sum fits.
std::optional<Record> record_at(std::string_view bytes, std::size_t pos, std::size_t& next) {
    // The size test comes first so that the reads of kind, length and tail stay inside `bytes`.
    // pos is never past the end, since it is the header's end or an earlier `next`.
    if (bytes.size() - pos < RECORD_HEAD + RECORD_TAIL) return std::nullopt;
    const char kind = bytes[pos];
    if (kind != REPLACE && kind != COMMIT) return std::nullopt;
    const std::uint64_t length = read_le(bytes.substr(pos + 1, 4));
    // MAX_PAYLOAD bounds the length before it enters any position, and the second test is written
    // as a subtraction so that no sum can overflow.
    if (length > MAX_PAYLOAD || bytes.size() - pos - RECORD_HEAD - RECORD_TAIL < length) return std::nullopt;
    std::string_view covered = bytes.substr(pos, RECORD_HEAD + length);
    // The check sum covers kind, length and payload. A mismatch ends the chain of records as if
    // the input stopped here.
    if (read_le(bytes.substr(pos + RECORD_HEAD + length, RECORD_TAIL)) != check_sum(covered)) return std::nullopt;
    next = pos + RECORD_HEAD + length + RECORD_TAIL;
    return Record{kind, covered.substr(RECORD_HEAD)};
}

// Must run after the whole payload is appended. It writes the real length into open_record's
// placeholder (out.size() - start - 5), then appends the check sum over head and payload.
void close_record(std::string& out, std::size_t start) {
    const std::uint64_t length = out.size() - start - RECORD_HEAD;
    for (int i = 0; i < 4; ++i) out[start + 1 + static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    append_le(out, check_sum(std::string_view(out).substr(start)), 8);
}

// Writes the kind and four zero bytes as the length's placeholder, and returns the record's start
// for close_record.
std::size_t open_record(std::string& out, char kind) {
    std::size_t start = out.size();
    out += kind;
    out.append(4, '\0');
    return start;
}

// Applies an 'R' payload to doc. Every bound is checked before anything changes, so a refused
// record leaves doc as it was. The byte range is checked against the text and the character range
// against the styles.
bool apply_replacement(std::string_view payload, Document& doc) {
    ByteReader in(payload);
    auto sb = in.leb128(), sc = in.leb128(), lb = in.leb128(), lc = in.leb128(), tb = in.leb128();
    if (!sb || !sc || !lb || !lc || !tb) return false;
    if (*sb > doc.text.size() || *lb > doc.text.size() - *sb || *sc > doc.styles.size() ||
        *lc > doc.styles.size() - *sc)
        return false;
    auto text = in.take(*tb);
    auto runs = in.leb128();
    if (!text || !runs) return false;
    std::vector<Style> styles;
    // Each run must be nonempty and may not take the style count past the text's byte count, which
    // bounds the vector before the character count is compared.
    for (std::uint64_t r = 0; r < *runs; ++r) {
        auto length = in.leb128();
        auto style = in.take(1);
        if (!length || !style || *length == 0 || *length > text->size() - styles.size()) return false;
        styles.insert(styles.end(), *length, static_cast<Style>((*style)[0]));
    }
    // The payload must be used up, and the runs must give exactly one style per character of the
    // new text.
    if (!in.done() || styles.size() != unicode::count_chars(*text)) return false;
    // Bytes and characters are replaced separately; whether they still agree is checked by the
    // commit sizes and well_formed in replay.
    doc.text.replace(static_cast<std::size_t>(*sb), static_cast<std::size_t>(*lb), *text);
    doc.styles.erase(static_cast<std::size_t>(*sc), static_cast<std::size_t>(*lc));
    doc.styles.insert(static_cast<std::size_t>(*sc), styles.data(), styles.size());
    return true;
}

struct Commit {
    Extent size;
    std::optional<Place> place;
};

// Decodes a 'C' payload: the place flag must be 0 or 1, and nothing may follow the last number.
std::optional<Commit> read_commit(std::string_view payload) {
    ByteReader in(payload);
    auto bytes = in.leb128(), chars = in.leb128();
    auto has_place = in.take(1);
    if (!bytes || !chars || !has_place) return std::nullopt;
    Commit commit{{static_cast<std::int64_t>(*bytes), static_cast<std::int64_t>(*chars)}, std::nullopt};
    if ((*has_place)[0] == 1) {
        int v[4];
        for (int& x : v) {
            auto n = in.leb128();
            if (!n) return std::nullopt;
            x = static_cast<int>(unzigzag(*n));
        }
        commit.place = Place{v[0], v[1], v[2], v[3]};
    } else if ((*has_place)[0] != 0) {
        return std::nullopt;
    }
    if (!in.done()) return std::nullopt;
    return commit;
}

// The whole document keeps its invariant: valid UTF-8, one style per character, line
// feeds plain.
bool well_formed(const Document& doc) {
    // Counts the character starts; each one needs a style, a line feed's style must be 0, and no
    // styles may be left over.
    std::string_view text = doc.text.view();
    if (!unicode::is_valid_utf8(text)) return false;
    std::size_t index = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (!unicode::is_char_start(c)) continue;
        if (index >= doc.styles.size()) return false;
        if (c == '\n' && doc.styles[index] != 0) return false;
        ++index;
    }
    return index == doc.styles.size();
}

// Reads at most INFO_BYTES from the file's start, retrying on EINTR and stopping at end of file or
// at a read error, so a shorter file gives a shorter string.
Result<std::string> read_start(const fs::path& file) {
    int fd = formats::open_for_reading(file);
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
    return bytes;
}

}  // namespace

// Swaps the snapshot file's extension: /a/b.snap gives /a/b.journal.
fs::path journal_for(const fs::path& snapshot_file) {
    fs::path journal = snapshot_file;
    journal.replace_extension(".journal");
    return journal;
}

// The journal's name plus ".new": /a/b.snap gives /a/b.journal.new.
fs::path new_journal_for(const fs::path& snapshot_file) {
    fs::path journal = journal_for(snapshot_file);
    journal += ".new";
    return journal;
}

void append_journal_header(const SnapshotInfo& info, std::optional<std::uint64_t> base, std::string& out) {
    out += MAGIC;
    out += "base ";
    if (base) {
        constexpr char HEX[] = "0123456789abcdef";
        // Sixteen lowercase hex digits, most significant nibble first, the only form read_header
        // accepts besides "-".
        for (int shift = 60; shift >= 0; shift -= 4) out += HEX[(*base >> shift) & 0xF];
    } else {
        out += '-';
    }
    std::string described = encode(info, Document{});
    out += "\ninfo ";
    out += std::to_string(described.size());
    out += '\n';
    out += described;
}

void append_replacement(const Replacement& r, std::string& out) {
    std::size_t start = open_record(out, REPLACE);
    append_leb128(out, static_cast<std::uint64_t>(r.start.bytes));
    append_leb128(out, static_cast<std::uint64_t>(r.start.chars));
    append_leb128(out, static_cast<std::uint64_t>(r.length.bytes));
    append_leb128(out, static_cast<std::uint64_t>(r.length.chars));
    append_leb128(out, r.text.size());
    out += r.text;
    std::size_t runs = 0;
    // The runs are counted in a first pass because their count precedes them: styles a a b give 2,
    // then the runs (2, a) and (1, b).
    for (std::size_t i = 0; i < r.styles.size(); ++runs) {
        std::size_t j = i + 1;
        while (j < r.styles.size() && r.styles[j] == r.styles[i]) ++j;
        i = j;
    }
    append_leb128(out, runs);
    for (std::size_t i = 0; i < r.styles.size();) {
        std::size_t j = i + 1;
        while (j < r.styles.size() && r.styles[j] == r.styles[i]) ++j;
        append_leb128(out, j - i);
        out += static_cast<char>(r.styles[i]);
        i = j;
    }
    close_record(out, start);
}

void append_commit(Extent size, const std::optional<Place>& place, std::string& out) {
    std::size_t start = open_record(out, COMMIT);
    append_leb128(out, static_cast<std::uint64_t>(size.bytes));
    append_leb128(out, static_cast<std::uint64_t>(size.chars));
    out += static_cast<char>(place ? 1 : 0);
    if (place) {
        // Four zigzag LEB128 numbers, in the order read_commit reads them back.
        for (int v : {place->x, place->y, place->width, place->height}) append_leb128(out, zigzag(v));
    }
    close_record(out, start);
}

Result<SnapshotInfo> journal_info(std::string_view journal_start) {
    auto header = read_header(journal_start);
    if (!header) return failure(std::string(UNREADABLE));
    return header->info;
}

std::optional<std::uint64_t> journal_base(std::string_view journal_start) {
    auto header = read_header(journal_start);
    return header ? header->base : std::nullopt;
}

// With a base sum in the header, the base is decoded and must carry that sum; without one, replay
// starts from an empty document.
Result<Snapshot> replay(std::optional<std::string_view> base, std::string_view journal) {
    auto header = read_header(journal);
    if (!header) return failure(std::string(UNREADABLE));
    Snapshot snapshot;
    if (header->base) {
        if (!base) return failure(std::string(UNREADABLE));
        Result<Snapshot> from = decode(*base);
        if (!from) return from;
        // A base written after this journal (a compaction that ended before its new
        // journal was in place) already holds everything the journal adds.
        if (stored_sum(*base) != header->base) return from;
        snapshot = std::move(*from);
    }
    // The header's info replaces the base's, except for the place, which a base keeps until a
    // commit sets a new one.
    const std::optional<Place> base_place = snapshot.info.place;
    snapshot.info = header->info;
    if (header->base) snapshot.info.place = base_place;
    // What the last whole commit closes; the rest (a torn append) is dropped.
    std::size_t committed = header->end;
    std::size_t commits = 0;
    for (std::size_t pos = header->end, next = 0; auto found = record_at(journal, pos, next); pos = next) {
        if (found->kind == COMMIT) {
            committed = next;
            ++commits;
        }
    }
    // Without a base, a journal with no commit holds no document.
    if (!header->base && commits == 0) return failure(std::string(UNREADABLE));
    // The second pass stops at `committed`, which the first pass reached through whole records, so
    // `found` holds a record at every step.
    for (std::size_t pos = header->end, next = 0; pos < committed; pos = next) {
        auto found = record_at(journal, pos, next);
        if (found->kind == REPLACE) {
            if (!apply_replacement(found->payload, snapshot.document)) return failure(std::string(UNREADABLE));
            continue;
        }
        auto commit = read_commit(found->payload);
        // A commit's sizes must equal the document's after the replacements so far; this catches
        // byte and character ranges that drifted apart.
        if (!commit || commit->size.bytes != static_cast<std::int64_t>(snapshot.document.text.size()) ||
            commit->size.chars != static_cast<std::int64_t>(snapshot.document.styles.size()))
            return failure(std::string(UNREADABLE));
        snapshot.info.place = commit->place;
    }
    // Checked only when records were applied; a base alone is taken as it decoded.
    if (committed > header->end && !well_formed(snapshot.document)) return failure(std::string(UNREADABLE));
    return snapshot;
}

Result<Snapshot> read_back(const fs::path& snapshot_file) {
    std::error_code error;
    const fs::path journal_file = journal_for(snapshot_file);
    // Without a journal, the snapshot file is decoded alone.
    if (!fs::exists(journal_file, error)) {
        Result<std::string> bytes = formats::read_bytes(snapshot_file);
        if (!bytes) return failure(bytes.error());
        return decode(*bytes);
    }
    Result<std::string> journal = formats::read_bytes(journal_file);
    if (!journal) return failure(journal.error());
    // A journal whose base is "-" holds the whole document, so the snapshot file is not read.
    if (!journal_base(*journal)) return replay(std::nullopt, *journal);
    Result<std::string> base = formats::read_bytes(snapshot_file);
    if (!base) return failure(base.error());
    return replay(std::string_view(*base), *journal);
}

Result<SnapshotInfo> read_back_info(const fs::path& snapshot_file) {
    std::error_code error;
    const fs::path journal_file = journal_for(snapshot_file);
    const bool journal = fs::exists(journal_file, error);
    // Reads only the first INFO_BYTES of the journal, when it exists, or else of the snapshot
    // file, and takes the information from that start alone.
    Result<std::string> start = read_start(journal ? journal_file : snapshot_file);
    if (!start) return failure(start.error());
    return journal ? journal_info(*start) : decode_info(*start);
}

}  // namespace orvek::recovery
