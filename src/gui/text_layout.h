// Laying out styled text: a LayoutJob (text with formatted sections) becomes a Galley of
// rows, shaped glyphs and one caret stop per character.
//
// Design, for documents of any size:
//
// - The unit of work is the paragraph (the text between two line feeds). A paragraph is
//   shaped with HarfBuzz in runs of one section, font, script and bidi level (UTF-32,
//   the whole paragraph as context; levels from ICU's bidi algorithm when the paragraph
//   holds right-to-left text) and broken into rows at the wrap width in text order; each
//   row then shows its runs in the visual order, right-to-left runs mirrored. The result, a ParagraphLayout, is immutable and cached
//   in a ParagraphCache keyed by a hash of the paragraph's text, its formats and the
//   layout settings (wrap width, alignment), so an unchanged paragraph is never laid out
//   twice and an edit costs the paragraphs it touched.
//
// - A Galley does not lay out its paragraphs up front, and does not even split the
//   whole text into paragraphs. Its ParagraphIndex keeps, for the part of the text split
//   so far, per paragraph its length in bytes and characters, its laid-out form once one
//   was needed, and its height (the estimate `row height x 1` until laid out); the rest
//   of the text (the tail) counts as estimated rows of the average paragraph length. A
//   lookup that reaches into the tail splits on (256 KB at a time, 16 bytes per step).
//   The index is kept in blocks of 256 paragraphs with per-block sums, so finding the
//   paragraph of a character, a byte, a row or a y position, and replacing paragraphs
//   after an edit, cost O(blocks + block size). Paragraphs are laid out exactly when a
//   lookup or the drawing touches them; at most 20000 laid-out paragraphs are kept per
//   galley (older ones give their layout back and keep their measured height).
//
// - A long paragraph (more than LONG_PARAGRAPH bytes) is kept as pieces: index entries
//   that each end at the start of a row. A piece is cut when it is first needed by laying
//   out a window of about PIECE_BYTES from a row start and keeping every row but the
//   last (greedy breaking decides each row from its own text only, so these rows equal
//   those of the whole paragraph). An edit re-wraps from the piece before the edit and
//   confirms the old end of the edited piece as a row start with a look-ahead; when the
//   rows do not line up there, the next piece joins and the check moves on. So typing
//   into a paragraph of 50 MB lays out a few kilobytes, and memory holds the laid-out
//   pieces near what was looked at plus one small entry per piece. A lookup far into
//   text not cut yet (a jump to the end, a drag of the scroll bar) does not cut its way
//   there: the entry is split some pieces before the target, the part before keeping
//   estimated rows and ending in a claimed row start. Greedy rows from a word start line
//   up with the true ones within a few rows, so what is shown there is right at once
//   almost always; when the part before is laid out and its rows do not line up with the
//   claim, the pieces join and are laid out again.
//
// - The paragraph texts come from a ParagraphSource. For a LayoutJob it is the job
//   itself (small texts; all paragraphs are laid out at once). For a document it is the
//   typesetting of that document (src/layout/typeset.h), whose galley persists across
//   frames in the TextSystem: an edit announced with TextSystem::note_edit replaces only
//   the touched paragraphs of the index; an unannounced one is found by the lengths of
//   text and styles (the index starts over, lazily) or, for equal lengths, by a content
//   hash checked once per frame for each paragraph that is looked at. So the first
//   layout of the visible part of a document costs the same at 1 MB and at 50 MB, and a
//   one-character edit re-lays out one paragraph.
//
// Coordinates are points, y grows downwards, the galley's origin is the top left of its
// first row (rows may extend left of 0 for centred or right alignment: the job's
// alignment places rows around x = 0 as a label would; a Galley can carry an x shift).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "document/gap_buffer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/fonts.h"

namespace orvek::gui {

// ---------------------------------------------------------------------------------------
// Measuring: the seam between layout and the font files, so layout runs on a fake font.

using FontId = std::uint32_t;

// Vertical metrics of a font per point of size (multiply by the size in points).
struct FontVMetrics {
    float ascent = 0.8f;  // above the baseline, positive
    float descent = 0.2f; // below the baseline, positive
};

// One glyph out of shaping; lengths per point of size.
struct ShapeOutput {
    std::uint32_t glyph_id = 0;
    std::uint32_t cluster = 0; // index of the first character of its cluster in the paragraph
    float x_advance = 0;
    float x_offset = 0;
    float y_offset = 0;        // up is positive, as in the font
};

class FontSource {
public:
    virtual ~FontSource() = default;
    // The font of `family` that draws `c`: the first font in the family's list that has
    // it, or the family's first font when none has it (it draws its missing-glyph box).
    virtual FontId font_for(const FontFamily& family, char32_t c) = 0;
    virtual FontVMetrics metrics(FontId font) = 0;
    // Whether `font` has a glyph of its own for `c`.
    virtual bool has_glyph(FontId font, char32_t c) { (void)font, (void)c; return true; }
    // A colour font that has `c`, for an emoji asked for in emoji style (U+FE0F after it).
    virtual std::optional<FontId> emoji_font(char32_t c) { (void)c; return std::nullopt; }
    // A font that has every character of `chars` (a base character and its combining
    // marks), so that it places the marks on their base: the first such font of the
    // family's list, else an installed font; none when no font has them all.
    virtual std::optional<FontId> cluster_font(const FontFamily& family, std::u32string_view chars) {
        (void)family, (void)chars;
        return std::nullopt;
    }
    // Shapes paragraph[start, start + length) with `font`, with the whole paragraph as
    // context, in `script` (an ISO 15924 tag such as 'Arab' packed big-endian; 0 to
    // guess) and right to left when `rtl`. The output is in logical order: clusters are
    // paragraph indices, ascending, one or more characters each (for a right-to-left run
    // the glyphs of a cluster stay in their visual order).
    virtual void shape(FontId font, std::u32string_view paragraph, std::size_t start,
                       std::size_t length, std::uint32_t script, bool rtl, std::vector<ShapeOutput>& out) = 0;
};

// ---------------------------------------------------------------------------------------
// The request.

struct Stroke {
    float width = 0;   // points; 0 draws nothing
    ImU32 color = 0;
    bool visible() const { return width > 0 && (color & IM_COL32_A_MASK) != 0; }
    bool operator==(const Stroke&) const = default;
};

// Vertical place of a section's glyphs within their row.
enum class VAlign : std::uint8_t { Top, Baseline, Bottom };
// Horizontal alignment of rows around x = 0: Min starts rows at 0, Center centres them
// on 0, Max ends them at 0. A right-to-left paragraph in a finite wrap width starts at
// its right: Min ends its rows at the wrap width, Max starts them at minus the wrap width.
enum class HAlign : std::uint8_t { Min, Center, Max };

// The direction of a paragraph (the bidi algorithm's paragraph level): Auto takes it from
// the first strong character of the text laid out (left to right when there is none).
// A piece of a long paragraph gets the direction of its whole paragraph instead.
enum class BaseDirection : std::uint8_t { Auto, Ltr, Rtl };

struct TextFormat {
    FontFamily family = FontFamily::proportional();
    float size = 14.0f;      // points
    bool italics = false;    // drawn as a slant of the regular face
    Stroke underline;
    Stroke strikethrough;
    VAlign valign = VAlign::Bottom;
    ImU32 color = IM_COL32(255, 255, 255, 255);
    std::optional<float> line_height; // fixed row height in points; else the font's height
    bool operator==(const TextFormat&) const = default;
};

// A slice of the job's text with one format; byte offsets into LayoutJob::text.
struct LayoutSection {
    std::size_t byte_start = 0;
    std::size_t byte_end = 0;
    TextFormat format;
};

struct LayoutJob {
    std::string text; // UTF-8; LF ends a row and a paragraph
    std::vector<LayoutSection> sections; // ascending, covering the text without gaps
    float wrap_width = std::numeric_limits<float>::infinity(); // points
    bool break_anywhere = false; // false: rows break at word boundaries where possible
    HAlign halign = HAlign::Min;

    // Appends `text` as a new section with `format`.
    void append(std::string_view text, const TextFormat& format);
    // A hash of everything that decides the layout.
    std::uint64_t hash() const;
};

// ---------------------------------------------------------------------------------------
// The result of one paragraph.

// One character's caret stop and box; every character of the text except line feeds has
// exactly one, in text order.
struct Glyph {
    char32_t chr = 0;
    // The caret stop before the character, row-relative: its left edge, or its right edge
    // when it is shown right to left (its box is then [x - advance, x]).
    float x = 0;
    float advance = 0;  // width; 0 for a combining mark (its stop sits right after its base)
    float baseline = 0; // y of the baseline, row-relative
    float ascent = 0;   // ascent of the glyph's font at its size, points
    float size = 0;     // font size, points
    std::uint32_t section = 0; // index of the section it came from
    bool rtl = false;   // shown right to left (an odd bidi level)
    float box_min() const { return rtl ? x - advance : x; }
    float box_max() const { return rtl ? x : x + advance; }
    // The caret stop after the character.
    float end_x() const { return rtl ? x - advance : x + advance; }
};

// One glyph to draw, as HarfBuzz positioned it.
struct DrawGlyph {
    FontId font = 0;
    std::uint32_t glyph_id = 0;
    float size = 0;   // points
    float x = 0;      // pen position plus offset, row-relative
    float y = 0;      // baseline minus the vertical offset, row-relative
    ImU32 color = 0;
    bool italics = false;
};

// A filled rectangle drawn with the row (underline, strike-through, overline).
struct DecorationRect {
    ImVec2 min; // row-relative
    ImVec2 max;
    ImU32 color = 0;
};

struct ParagraphRow {
    std::uint32_t glyph_begin = 0, glyph_end = 0; // into ParagraphLayout::glyphs
    std::uint32_t draw_begin = 0, draw_end = 0;   // into ParagraphLayout::draw
    std::uint32_t rect_begin = 0, rect_end = 0;   // into ParagraphLayout::rects
    float x = 0;      // left edge of the row relative to the galley's origin (alignment)
    float y = 0;      // top, relative to the paragraph's top
    float width = 0;  // to the end of its last visible character (hanging spaces excluded)
    float height = 0;
    bool bidi = false; // holds right-to-left text: caret stops are not in ascending order
};

struct ParagraphLayout {
    std::vector<Glyph> glyphs;
    std::vector<DrawGlyph> draw;
    std::vector<DecorationRect> rects;
    std::vector<ParagraphRow> rows; // at least one
    float height = 0;
    bool rtl = false;               // a right-to-left paragraph
    float min_x = 0, max_x = 0;     // horizontal extent of the rows and their drawings
};

// Lays out one paragraph: `text` holds no line feed; `sections` are relative to `text`.
// `empty_format` gives the height of an empty paragraph.
ParagraphLayout layout_paragraph(FontSource& fonts, std::string_view text,
                                 std::span<const LayoutSection> sections,
                                 const TextFormat& empty_format, float wrap_width,
                                 bool break_anywhere, HAlign halign,
                                 BaseDirection base = BaseDirection::Auto);

// The direction of the first strong character of `text` from `from` up to the first line
// feed or `limit` bytes; Auto when there is none.
BaseDirection first_strong_direction(std::string_view text, std::size_t from, std::size_t limit);

// Cache of laid-out paragraphs keyed by a hash of their request. Entries not used for a
// number of frames are dropped at the end of a frame.
class ParagraphCache {
public:
    std::shared_ptr<const ParagraphLayout> find(std::uint64_t key);
    void insert(std::uint64_t key, std::shared_ptr<const ParagraphLayout> layout);
    void end_frame(std::uint64_t keep_frames = 120);
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<const ParagraphLayout> layout;
        std::uint64_t last_used = 0;
    };
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::uint64_t frame_ = 0;
};

// ---------------------------------------------------------------------------------------
// The galley.

// Where the paragraphs of a galley come from.
class ParagraphSource {
public:
    virtual ~ParagraphSource() = default;
    // The whole text, in at most two pieces (a document's text lies around its gap).
    virtual SplitText text() const = 0;
    // Lays out the paragraph text()[byte_start, byte_end) (no line feed inside) whose
    // first character is character `char_start` of the whole text, in direction `base`.
    virtual std::shared_ptr<const ParagraphLayout> layout(std::size_t byte_start, std::size_t byte_end,
                                                          std::size_t char_start, BaseDirection base) = 0;
    // A hash of what decides that paragraph's layout (text and formats).
    virtual std::uint64_t content_hash(std::size_t byte_start, std::size_t byte_end,
                                       std::size_t char_start, std::size_t char_count) const = 0;
    // Height of a row of a paragraph not yet laid out.
    virtual float estimated_row_height() const = 0;
    // Number of characters of text(), known without a pass over it where possible.
    virtual std::size_t char_count() const = 0;
};

inline constexpr std::size_t PIECE_BYTES = 512;
inline constexpr std::size_t LONG_PARAGRAPH = 4 * PIECE_BYTES;
// A lookup this far into text still to be cut jumps there instead of cutting its way.
inline constexpr std::size_t JUMP_BYTES = 64 * 1024;
// An edit that inserts more than this many scan chunks leaves its paragraphs to the scan.
inline constexpr std::size_t LAZY_EDIT_CHUNKS = 4;

// Per-paragraph bookkeeping of a galley, in blocks with sums (see the top of this file).
class ParagraphIndex {
public:
    // One per line of the document: the fields are ordered so that no padding lies
    // between them (64 bytes).
    struct Paragraph {
        std::size_t bytes = 0; // including its line feed, if any
        std::size_t chars = 0; // including its line feed
        std::uint64_t hash = 0;           // content_hash when laid out
        std::uint64_t checked = 0;        // generation in which the hash was last checked
        std::shared_ptr<const ParagraphLayout> layout; // null until needed
        std::uint32_t rows = 1;
        float height = 0;
        bool newline = false;  // ends with a line feed
        // A piece of a long paragraph: the entry ends inside its paragraph, at the start
        // of a row (after an edit before it, that is a claim checked when laid out).
        bool piece = false;
        // Laid out by itself as it stands; false for a long entry still to be cut into
        // pieces, or for one whose end as a row start is not confirmed yet.
        bool settled = true;
    };
    struct Position {
        std::size_t paragraph = 0; // the entry (a paragraph or a piece of a long one)
        std::size_t byte_start = 0, char_start = 0, row_start = 0;
        double y = 0;
        std::size_t line = 0;      // the paragraph (line) it belongs to, from 0
    };

    // Starts over: nothing scanned, the whole text (`text_chars` characters) is the tail.
    void reset(const SplitText& text, std::size_t text_chars, float row_height);
    // Scans on from the end of the scanned part to at least `min_end` bytes (then to the
    // next line feed) or to the end of the text, which adds the last paragraph.
    void scan(const SplitText& text, std::size_t min_end);
    // Replaces paragraphs [first, last] by `fresh` (already carrying their lengths).
    void replace(std::size_t first, std::size_t last, std::vector<Paragraph> fresh);
    // Forgets the scanned paragraphs from `first` on (first > 0); they join the tail.
    void truncate(std::size_t first);
    // The unscanned rest of the text after an edit.
    void set_tail(std::size_t text_bytes, std::size_t text_chars);

    // The scanned paragraphs; the text after them (the tail) is not split yet and counts
    // as estimated rows of the average paragraph length.
    bool complete() const { return complete_; }
    std::size_t size() const { refresh_prefix(); return count_; }
    std::size_t scanned_bytes() const { refresh_prefix(); return total_.bytes; }
    std::size_t scanned_chars() const { refresh_prefix(); return total_.chars; }
    std::size_t scanned_rows() const { refresh_prefix(); return total_.rows; }
    std::size_t scanned_lines() const { refresh_prefix(); return total_.lines; }
    double scanned_height() const { refresh_prefix(); return total_.height; }
    std::size_t total_bytes() const { return scanned_bytes() + tail_bytes_; }
    std::size_t total_chars() const { return scanned_chars() + tail_chars_; }
    std::size_t total_rows() const { return scanned_rows() + tail_rows(); }
    double total_height() const { return scanned_height() + static_cast<double>(tail_rows()) * row_height_; }

    Paragraph& at(std::size_t paragraph);
    const Paragraph& at(std::size_t paragraph) const;
    // Refreshes the sums after a paragraph's rows or height changed.
    void changed(std::size_t paragraph);

    Position position(std::size_t paragraph) const;
    // The paragraph holding the byte / character / row / y; clamped to the last paragraph.
    Position by_byte(std::size_t byte_offset) const;
    Position by_char(std::size_t char_index) const;
    Position by_row(std::size_t row_index) const;
    Position by_y(double y) const;
    // The first byte of paragraph (line) `line`; the line must be scanned.
    std::size_t line_start(std::size_t line) const;

private:
    struct Sums {
        std::size_t bytes = 0, chars = 0, rows = 0;
        double height = 0;
        std::size_t lines = 0; // entries that end with a line feed
    };
    struct Block {
        std::vector<Paragraph> paragraphs;
        Sums sums;
    };
    static constexpr std::size_t BLOCK = 256;

    void resum(Block& block);
    void refresh_prefix() const;
    std::size_t tail_rows() const;
    void append(Paragraph p);
    template <class Key>
    Position find(Key key) const;

    std::vector<Block> blocks_;
    std::size_t count_ = 0;
    Sums total_;                  // of the scanned paragraphs
    std::size_t tail_bytes_ = 0;  // not yet scanned
    std::size_t tail_chars_ = 0;
    float row_height_ = 0;
    bool complete_ = false;
    mutable std::vector<Sums> prefix_; // sums before each block
    mutable std::vector<std::size_t> first_paragraph_;
    mutable bool prefix_dirty_ = true;
};

class Galley;

// A row of a galley, with its position in galley coordinates.
struct RowView {
    std::shared_ptr<const ParagraphLayout> paragraph; // kept alive while the view lives
    const ParagraphRow* row = nullptr;
    std::size_t index = 0;        // row index in the galley
    std::size_t paragraph_index = 0; // its paragraph (line) in the text, from 0
    std::size_t char_start = 0;   // galley character index of its first character
    std::size_t char_count = 0;   // characters without a line feed
    bool ends_with_newline = false;
    bool last_of_paragraph = false;
    ImVec2 min;                   // top left in galley coordinates
    float width = 0, height = 0;

    std::span<const Glyph> glyphs() const;
    std::span<const DrawGlyph> draw_glyphs() const;
    std::span<const DecorationRect> rects() const;
    // The caret stop before the row's `local`-th character; its end after the last one.
    float stop_x(std::size_t local) const;
    ImVec2 max() const { return ImVec2(min.x + width, min.y + height); }
};

// Laid-out text. Lookups lay out the paragraphs they touch; the rest stay estimates.
// Not thread-safe: use it on the thread that owns its TextSystem.
class Galley {
public:
    // `scan_chunk`: bytes split into paragraphs at a time, as lookups reach further.
    Galley(std::shared_ptr<ParagraphSource> source, float row_height_estimate,
           std::size_t scan_chunk = std::size_t{1} << 18);

    // Horizontal extent of the rows laid out so far and the current total height.
    float min_x() const;
    float max_x() const;
    float height() const;
    ImVec2 size() const { return ImVec2(max_x() - std::min(0.0f, min_x()), height()); }

    std::size_t char_count() const { return index_.total_chars(); } // line feeds included
    // Splits the whole text first (a pass over all of it).
    std::size_t paragraph_count() const;
    // Exact for the part looked at so far, estimated (one row per paragraph) after it.
    std::size_t row_count() const { return index_.total_rows(); }

    RowView row(std::size_t row_index) const;
    // The row at y (clamped to the first and last row).
    std::size_t row_at_y(float y) const;
    // The row that shows the caret before character `char_index`. At a wrap point the
    // caret belongs to the end of the upper row unless `prefer_next_row`.
    std::size_t row_of_char(std::size_t char_index, bool prefer_next_row = false) const;
    // The caret stop of `row_index` nearest to x, as a galley character index.
    std::size_t nearest_char_in_row(std::size_t row_index, float x) const;
    // The caret stop nearest to a point.
    std::size_t char_at_point(ImVec2 point) const;
    // The caret rectangle (zero width, the row's height) before character `char_index`.
    ImRect char_rect(std::size_t char_index, bool prefer_next_row = false) const;
    // Calls `visit` for every row that overlaps [y_min, y_max], top to bottom.
    void for_each_row(float y_min, float y_max, const std::function<void(const RowView&)>& visit) const;

    // Lays out everything (small texts, tests).
    void layout_all() const;
    // Moves every row right (alignment inside a wrap width).
    void set_x_shift(float shift) { x_shift_ = shift; }
    float x_shift() const { return x_shift_; }
    // Fixes the horizontal extent reported by min_x / max_x (rows aligned in a width).
    void set_extent(float min_x, float max_x) { extent_ = std::make_pair(min_x, max_x); }

    // The paragraph holding a character / a byte, with where it starts; splits the text
    // as far as needed first (unlike the raw lookups of paragraphs()).
    ParagraphIndex::Position paragraph_of_char(std::size_t char_index) const { return locate_char(char_index); }
    ParagraphIndex::Position paragraph_of_byte(std::size_t byte_offset) const { return locate_byte(byte_offset); }

    // Keeping a document's galley current (used by the typesetting cache).
    ParagraphIndex& index() { return index_; }
    // The paragraph bookkeeping as split so far (read-only; its lookups do not split).
    const ParagraphIndex& paragraphs() const { return index_; }
    void next_generation() { ++generation_; }
    ParagraphSource& source() { return *source_; }
    // Re-splits the whole text (after a change nobody announced).
    void rebuild();
    // The text changed in [byte_start, byte_start + removed_bytes), now `inserted_bytes`
    // long; the source already shows the new text.
    void apply_edit(std::size_t byte_start, std::size_t removed_bytes, std::size_t inserted_bytes);

private:
    // Makes sure paragraph `p` is laid out and current; false when its boundaries no
    // longer match the text (the index was rebuilt; positions must be looked up again).
    // An entry that is not settled is cut first: afterwards entry `p` may cover less
    // text than before (callers look again when their key lies beyond it).
    bool ensure(std::size_t paragraph) const;
    // A lookup `fraction` of the way into the unsettled entry at `pos`, far from its start:
    // the entry is cut some pieces before that point, at a claimed row start, so that
    // only the text near the point is laid out (see the top of this file). False when
    // the entry stays as it is.
    bool jump_towards(const ParagraphIndex::Position& pos, double fraction) const;
    // Lays out the first piece of the unsettled entry `p` (see the top of this file).
    std::shared_ptr<const ParagraphLayout> cut_piece(std::size_t p, std::size_t byte_start,
                                                     std::size_t char_start) const;
    void remember_laid_out(std::size_t p, const ParagraphLayout& layout) const;
    RowView make_row(const ParagraphIndex::Position& pos, std::size_t row_in_paragraph) const;
    // The direction to lay out entry `p` (starting at byte `byte_start`) in: Auto for a
    // whole paragraph, the direction of its paragraph's first strong character for a piece.
    BaseDirection direction_of(std::size_t p, std::size_t byte_start) const;
    // Lookups that first scan far enough to reach the key.
    ParagraphIndex::Position locate_byte(std::size_t byte_offset) const;
    ParagraphIndex::Position locate_char(std::size_t char_index) const;
    ParagraphIndex::Position locate_row(std::size_t row_index) const;
    ParagraphIndex::Position locate_y(double y) const;
    void scan_more() const;

    std::shared_ptr<ParagraphSource> source_;
    float row_height_;
    std::size_t scan_chunk_;
    float x_shift_ = 0;
    std::optional<std::pair<float, float>> extent_;
    mutable ParagraphIndex index_;
    mutable float min_x_ = 0, max_x_ = 0;
    std::uint64_t generation_ = 1;
    // Paragraphs in the order they were laid out; past MAX_LAID_OUT the oldest give their
    // layout back (their measured height stays), so scrolling through a huge document
    // keeps memory bounded. Indices may be stale after edits: then a wrong paragraph
    // merely loses its layout early.
    static constexpr std::size_t MAX_LAID_OUT = 20000;
    static constexpr std::size_t MAX_LAID_OUT_CHARS = std::size_t{1} << 20;
    struct LaidOut {
        std::size_t paragraph;
        const ParagraphLayout* layout; // identity, to find it again after entries moved
        std::size_t chars;
    };
    mutable std::deque<LaidOut> laid_out_;
    // Directions of long paragraphs by their first byte, until the next edit.
    mutable std::unordered_map<std::size_t, BaseDirection> directions_;
    mutable std::size_t laid_out_chars_ = 0;
};

// A source over a LayoutJob; lays paragraphs out through `cache`.
std::shared_ptr<ParagraphSource> job_source(std::shared_ptr<const LayoutJob> job, FontSource& fonts,
                                            ParagraphCache& cache);

// Hash helpers.
std::uint64_t hash_bytes(const void* data, std::size_t size, std::uint64_t seed = 0);
std::uint64_t hash_format(const TextFormat& format, std::uint64_t seed);

}  // namespace orvek::gui
