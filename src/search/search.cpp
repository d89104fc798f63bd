// The search engine on PCRE2, with plain byte scans for literal queries: exact bytes when
// letter case counts, ASCII case folding when it does not (for a query with characters
// outside ASCII the scan only finds where the matcher, anchored, is to be asked).
#define PCRE2_CODE_UNIT_WIDTH 8
#include "search/search.h"

#include <pcre2.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "document/unicode.h"
#include "search/template.h"

namespace orvek::search {
namespace {

// Bounds on one run of the matcher, so that a pattern with catastrophic backtracking
// ends with a message instead of freezing the window. Ordinary patterns stay far below
// them; a backtracking blow-up reaches them within a fraction of a second.
constexpr std::uint32_t MATCH_LIMIT = 10'000'000;    // calls of the matcher's inner loop
constexpr std::uint32_t DEPTH_LIMIT = 1'000'000;     // nested backtracking points
constexpr std::uint32_t HEAP_LIMIT_KIB = 256 * 1024; // interpreter's backtracking memory
constexpr std::size_t JIT_STACK_START = 32 * 1024;
constexpr std::size_t JIT_STACK_MAX = 32 * 1024 * 1024;  // reserved lazily by PCRE2

struct CodeFree { void operator()(pcre2_code* p) const { pcre2_code_free(p); } };
struct CompileContextFree {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataFree { void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); } };
struct JitStackFree { void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); } };

using Code = std::unique_ptr<pcre2_code, CodeFree>;

[[noreturn]] void scope_outside_text() {
    std::fputs("Suchbereich liegt nicht auf Zeichengrenzen des Textes.\n", stderr);
    std::abort();
}

void check_scope(std::string_view text, ByteRange scope) {
    auto on_boundary = [&](std::size_t offset) {
        return offset == text.size() || unicode::is_char_start(static_cast<unsigned char>(text[offset]));
    };
    if (scope.start > scope.end || scope.end > text.size()) scope_outside_text();
    if (!on_boundary(scope.start) || !on_boundary(scope.end)) scope_outside_text();
}

std::string pcre2_message(int code) {
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0) return "Fehler " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

Result<Code> compile(std::string_view pattern, LetterCase letter_case, std::uint32_t extra_options = 0) {
    std::unique_ptr<pcre2_compile_context, CompileContextFree> context(pcre2_compile_context_create(nullptr));
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    // \C matches a single byte even in UTF mode and so could end a match inside a
    // character; such a pattern is refused like any other invalid one.
    std::uint32_t options =
        PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | extra_options;
    if (letter_case == LetterCase::Ignored) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                            &error_offset, context.get()));
    if (!code) {
        // The offset counts bytes; the user counts characters, from 1.
        std::size_t at = unicode::count_chars(pattern.substr(0, std::min<std::size_t>(error_offset, pattern.size())));
        return failure("Ungültiger regulärer Ausdruck bei Zeichen " + std::to_string(at + 1) + ": " +
                       pcre2_message(error));
    }
    // Without JIT support (or for a pattern it refuses) the interpreter runs instead.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    return code;
}

GroupNames group_names(const pcre2_code* code) {
    GroupNames groups;
    std::uint32_t capture_count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
    groups.group_count = capture_count;
    std::uint32_t name_count = 0;
    std::uint32_t entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    // Each entry: the group number in two bytes, most significant first, then the name
    // ending with a zero byte. Entries are sorted by name, equal names by number.
    for (std::uint32_t i = 0; i < name_count; ++i) {
        const unsigned char* entry = table + static_cast<std::size_t>(i) * entry_size;
        std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        std::string name(reinterpret_cast<const char*>(entry + 2));
        if (!groups.names.empty() && groups.names.back().first == name) {
            groups.names.back().second.push_back(number);
        } else {
            groups.names.push_back({std::move(name), {number}});
        }
    }
    return groups;
}

// First occurrence of `needle` (at least one byte) in [at, end), or nullptr. Sixteen
// positions at a time are tested for the needle's first and last byte together, which
// rules out nearly every position of ordinary text before a byte comparison; glibc's
// memmem walks short needles one byte at a time and falls far behind on frequent words.
const char* scan(const char* at, const char* end, std::string_view needle) {
    const std::size_t n = needle.size();
    if (at == end) return nullptr;  // an empty text may have no storage at all
    if (n == 1) return static_cast<const char*>(std::memchr(at, needle[0], static_cast<std::size_t>(end - at)));
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[n - 1]);
    while (static_cast<std::size_t>(end - at) >= n + 15) {
        __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n - 1));
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
        while (candidates != 0) {
            int bit = __builtin_ctz(candidates);
            if (std::memcmp(at + bit + 1, needle.data() + 1, n - 2) == 0) return at + bit;
            candidates &= candidates - 1;
        }
        at += 16;
    }
#endif
    if (static_cast<std::size_t>(end - at) < n) return nullptr;
    return static_cast<const char*>(memmem(at, static_cast<std::size_t>(end - at), needle.data(), n));
}

// Every occurrence of a non-empty needle, by a plain byte scan: the fastest path, used
// when neither case folding nor pattern syntax is involved. Valid UTF-8 needles found in
// valid UTF-8 text start and end on character boundaries.
std::vector<Match> find_bytes(std::string_view text, ByteRange scope, std::string_view needle,
                              std::string_view replacement) {
    std::vector<Match> matches;
    const char* base = text.data();
    const char* at = base + scope.start;
    const char* end = base + scope.end;
    while (const char* found = scan(at, end, needle)) {
        std::size_t start = static_cast<std::size_t>(found - base);
        matches.push_back(Match{std::string(replacement), start, start + needle.size()});
        at = found + needle.size();
    }
    return matches;
}

// ASCII letters that Unicode case folding also ties to characters outside ASCII, as
// PCRE2 folds them (its caseless sets, pinned by a test): k and K match U+212A KELVIN
// SIGN, s and S match U+017F LATIN SMALL LETTER LONG S. Every other ASCII character
// matches only itself and, for a letter, its other case. Takes a lower-case byte.
std::string_view outside_ascii_partner(unsigned char lower) {
    switch (lower) {
    case 'k': return "\xE2\x84\xAA";
    case 's': return "\xC5\xBF";
    default: return {};
    }
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// What the first byte of one query character may be in the text: the byte OR `mask`
// equals `value` (mask 0x20 for a letter accepts both cases, 0 for anything else), or the
// byte is `lead`, the first byte of the letter's partner outside ASCII (else `value`).
struct BytePattern {
    unsigned char mask = 0;
    unsigned char value = 0;
    unsigned char lead = 0;
    bool accepts(unsigned char byte) const { return (byte | mask) == value || byte == lead; }
};

// An ASCII query matched with case folding, exactly as PCRE2 matches it caselessly: each
// query character matches one text character of its case-folding set. Most queries
// match only same-length ASCII case variants of themselves; a k or s may also match a
// two- or three-byte character, so such matches are longer than the query.
class CaselessAscii {
public:
    explicit CaselessAscii(std::string_view query) {
        for (char c : query) {
            auto byte = static_cast<unsigned char>(c);
            bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
            BytePattern pattern;
            pattern.mask = letter ? 0x20 : 0;
            pattern.value = static_cast<unsigned char>(byte | pattern.mask);
            std::string_view partner = letter ? outside_ascii_partner(pattern.value) : std::string_view();
            pattern.lead = partner.empty() ? pattern.value : static_cast<unsigned char>(partner[0]);
            patterns_.push_back(pattern);
            partners_.push_back(partner);
        }
        // The second byte tested per position: the last character up to which every
        // character stands for exactly one byte, so that it lies at a fixed distance from
        // the first (the whole query when it holds no k or s).
        if (partners_[0].empty()) {
            while (second_ + 1 < partners_.size() && partners_[second_ + 1].empty()) ++second_;
        }
    }

    // The end of the match that starts at `at`, or nullptr when none starts there.
    const char* match_at(const char* at, const char* end) const {
        for (std::size_t i = 0; i < patterns_.size(); ++i) {
            if (at == end) return nullptr;
            const BytePattern& pattern = patterns_[i];
            if ((static_cast<unsigned char>(*at) | pattern.mask) == pattern.value) {
                ++at;
                continue;
            }
            std::string_view partner = partners_[i];
            if (partner.empty() || static_cast<std::size_t>(end - at) < partner.size() ||
                std::memcmp(at, partner.data(), partner.size()) != 0) {
                return nullptr;
            }
            at += partner.size();
        }
        return at;
    }

    // The first match in [at, end): its start, with its end in `match_end`; or nullptr.
    // Sixteen positions at a time are tested for the first and the second byte together,
    // each compared case-insensitively; only those that pass both are matched in full.
    const char* find(const char* at, const char* end, const char*& match_end) const {
        const BytePattern first = patterns_[0];
        const BytePattern second = patterns_[second_];
#if defined(__SSE2__)
        const __m128i first_mask = _mm_set1_epi8(static_cast<char>(first.mask));
        const __m128i first_value = _mm_set1_epi8(static_cast<char>(first.value));
        const __m128i first_lead = _mm_set1_epi8(static_cast<char>(first.lead));
        const __m128i second_mask = _mm_set1_epi8(static_cast<char>(second.mask));
        const __m128i second_value = _mm_set1_epi8(static_cast<char>(second.value));
        const __m128i second_lead = _mm_set1_epi8(static_cast<char>(second.lead));
        while (static_cast<std::size_t>(end - at) >= second_ + 16) {
            __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + second_));
            __m128i head_hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(head, first_mask), first_value),
                                            _mm_cmpeq_epi8(head, first_lead));
            __m128i tail_hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(tail, second_mask), second_value),
                                            _mm_cmpeq_epi8(tail, second_lead));
            auto candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(head_hit, tail_hit)));
            while (candidates != 0) {
                int bit = __builtin_ctz(candidates);
                if (const char* found_end = match_at(at + bit, end)) {
                    match_end = found_end;
                    return at + bit;
                }
                candidates &= candidates - 1;
            }
            at += 16;
        }
#endif
        for (; at < end; ++at) {
            if (!first.accepts(static_cast<unsigned char>(*at))) continue;
            if (const char* found_end = match_at(at, end)) {
                match_end = found_end;
                return at;
            }
        }
        return nullptr;
    }

private:
    std::vector<BytePattern> patterns_;
    std::vector<std::string_view> partners_;
    std::size_t second_ = 0;
};

// Every match of a non-empty ASCII query with letter case ignored, the same matches as
// PCRE2 finds for the escaped query with its caseless Unicode matching. The query's first
// character starts every match on a character boundary; matches are never empty.
std::vector<Match> find_caseless_ascii(std::string_view text, ByteRange scope, std::string_view query,
                                       std::string_view replacement) {
    const CaselessAscii needle(query);
    std::vector<Match> matches;
    const char* base = text.data();
    const char* at = base + scope.start;
    const char* end = base + scope.end;
    const char* match_end = nullptr;
    while (const char* found = needle.find(at, end, match_end)) {
        matches.push_back(Match{std::string(replacement), static_cast<std::size_t>(found - base),
                                static_cast<std::size_t>(match_end - base)});
        at = match_end;
    }
    return matches;
}

std::string match_failure(int rc);

// The shortest run of query characters worth scanning for; shorter runs are frequent
// enough in ordinary text that asking the matcher at each of them costs more than
// letting it scan on its own.
constexpr std::size_t SHORTEST_ANCHOR = 3;

// A literal query with letter case ignored that holds characters outside ASCII (or k or
// s), searched exactly as the matcher searches it caselessly but without its slow scan:
// every match holds, as ASCII bytes, a case variant of the query's longest run of
// characters that match only ASCII (no k, no s). The run is found by the byte scan, and
// the matcher, anchored, tries every character start from which a match could reach it:
// each query character matches exactly one text character of one to four bytes.
// Nothing (an empty optional) when the query has no such run long enough.
std::optional<SearchResult> find_caseless_near_run(std::string_view text, ByteRange scope, std::string_view query,
                                                   std::string_view replacement) {
    std::size_t chars = 0;
    std::size_t best_chars_before = 0, best_offset = 0, best_length = 0;
    std::size_t run_offset = 0, run_length = 0, run_chars_before = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        auto byte = static_cast<unsigned char>(query[i]);
        if (!unicode::is_char_start(byte)) continue;
        auto lower = static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte | 0x20 : byte);
        bool ascii_only = byte < 0x80 && outside_ascii_partner(lower).empty();
        if (ascii_only) {
            if (run_length == 0) {
                run_offset = i;
                run_chars_before = chars;
            }
            ++run_length;
            if (run_length > best_length) {
                best_length = run_length;
                best_offset = run_offset;
                best_chars_before = run_chars_before;
            }
        } else {
            run_length = 0;
        }
        ++chars;
    }
    if (best_length < SHORTEST_ANCHOR) return std::nullopt;

    Result<Code> code = compile(escape_pattern(query), LetterCase::Ignored, PCRE2_ANCHORED);
    if (!code) return SearchResult(failure(code.error()));
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code->get(), nullptr));
    if (!data) return SearchResult(failure(std::string(TOO_COSTLY)));
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const CaselessAscii run(query.substr(best_offset, best_length));

    const char* base = text.data();
    const std::size_t before_min = best_chars_before;      // bytes before the run in a match
    const std::size_t before_max = 4 * best_chars_before;
    const std::size_t longest_match = 4 * chars;
    std::vector<Match> matches;
    std::size_t next_start = scope.start;  // no match starts before this
    std::size_t untried = scope.start;     // starts before this were tried or cannot match
    std::size_t scan_from = scope.start + before_min;
    const char* run_end = nullptr;
    while (scan_from < scope.end) {
        const char* found = run.find(base + scan_from, base + scope.end, run_end);
        if (found == nullptr) break;
        const auto at = static_cast<std::size_t>(found - base);
        std::size_t first = std::max({at >= before_max ? at - before_max : 0, untried, next_start});
        const std::size_t last = at - before_min;  // at >= scan_from >= next_start + before_min
        bool matched = false;
        for (std::size_t start = first; start <= last; ++start) {
            if (!unicode::is_char_start(static_cast<unsigned char>(base[start]))) continue;
            // The matcher sees only as much text as the longest match needs, ending on a
            // character boundary, so that its UTF-8 check stays short.
            std::size_t limit = std::min(scope.end, start + longest_match);
            while (limit < scope.end && !unicode::is_char_start(static_cast<unsigned char>(base[limit]))) ++limit;
            int rc = pcre2_match(code->get(), reinterpret_cast<PCRE2_SPTR>(base + start), limit - start, 0, 0,
                                 data.get(), nullptr);
            if (rc == PCRE2_ERROR_NOMATCH) continue;
            if (rc < 0) return SearchResult(failure(match_failure(rc)));
            const std::size_t end = start + ovector[1];
            matches.push_back(Match{std::string(replacement), start, end});
            next_start = end;
            untried = end;
            scan_from = std::max(at + 1, end + before_min);
            matched = true;
            break;
        }
        if (!matched) {
            untried = std::max(untried, last + 1);
            scan_from = at + 1;
        }
    }
    return SearchResult(std::move(matches));
}

std::string match_failure(int rc) {
    switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
        return std::string(TOO_COSTLY);
    default:
        break;
    }
    if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) {
        return std::string("Der durchsuchte Text ist kein gültiges UTF-8.");
    }
    return "Die Suche ist fehlgeschlagen: " + pcre2_message(rc);
}

// Byte offset of the character after the one starting at `offset` (< size).
std::size_t next_char(const char* subject, std::size_t size, std::size_t offset) {
    ++offset;
    while (offset < size && !unicode::is_char_start(static_cast<unsigned char>(subject[offset]))) ++offset;
    return offset;
}

SearchResult find_pattern(std::string_view text, ByteRange scope, const pcre2_code* code,
                          std::string_view replacement, Syntax syntax) {
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code, nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextFree> context(pcre2_match_context_create(nullptr));
    std::unique_ptr<pcre2_jit_stack, JitStackFree> jit_stack(
        pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr));
    if (!data || !context) return failure(std::string(TOO_COSTLY));
    pcre2_set_match_limit(context.get(), MATCH_LIMIT);
    pcre2_set_depth_limit(context.get(), DEPTH_LIMIT);
    pcre2_set_heap_limit(context.get(), HEAP_LIMIT_KIB);
    if (jit_stack) pcre2_jit_stack_assign(context.get(), nullptr, jit_stack.get());

    // In literal mode the replacement is inserted as typed, never expanded.
    const bool expand = syntax == Syntax::RegularExpression;
    ReplacementTemplate tmpl = ReplacementTemplate::parse(expand ? replacement : std::string_view(), group_names(code));

    // The scope alone is the subject, so ^, $, \b and lookbehind see nothing outside it.
    const char* subject = text.empty() ? "" : text.data() + scope.start;  // never a null subject
    const std::size_t size = scope.end - scope.start;
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());

    std::vector<Match> matches;
    std::size_t position = 0;
    std::optional<std::size_t> last_end;
    // The text is UTF-8 by contract (every document's is, checked when it was read), so
    // the matcher's own check, a pass over the whole subject, is skipped.
    const std::uint32_t options = PCRE2_NO_UTF_CHECK;
    while (position <= size) {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject), size, position, options, data.get(),
                             context.get());
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) return failure(match_failure(rc));
        std::size_t start = ovector[0];
        std::size_t end = ovector[1];
        // \K inside a lookahead could end a match before its start; such patterns are
        // refused when compiled, so this only guards the loop's progress.
        if (end < start) return failure(std::string("Die Suche ist fehlgeschlagen."));
        if (start == end) {
            // Progress past an empty match; one right after the previous match is dropped.
            position = end < size ? next_char(subject, size, end) : size + 1;
            if (last_end == end) continue;
        } else {
            position = end;
        }
        last_end = end;

        Match match{{}, scope.start + start, scope.start + end};
        if (expand) {
            const int set_pairs = rc;  // groups at or beyond this took no part in the match
            tmpl.expand(match.replacement, [&](std::size_t n) -> std::optional<std::string_view> {
                if (n >= static_cast<std::size_t>(set_pairs) || ovector[2 * n] == PCRE2_UNSET) return std::nullopt;
                return std::string_view(subject + ovector[2 * n], ovector[2 * n + 1] - ovector[2 * n]);
            });
        } else {
            match.replacement = replacement;
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

}  // namespace

std::string escape_pattern(std::string_view query) {
    std::string pattern;
    pattern.reserve(query.size() * 2);
    for (char c : query) {
        unsigned char byte = static_cast<unsigned char>(c);
        bool plain = byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A backslash before any ASCII character other than a letter or digit stands for
        // that character itself, whatever it means unescaped. A NUL is spelt out.
        if (byte == 0) {
            pattern += "\\x{0}";
            continue;
        }
        if (!plain) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

SearchResult find(std::string_view text, ByteRange scope, std::string_view query, std::string_view replacement,
                  Syntax syntax, LetterCase letter_case) {
    check_scope(text, scope);
    if (!unicode::is_valid_utf8(query)) return failure(std::string(QUERY_NOT_UTF8));
    if (!unicode::is_valid_utf8(replacement)) return failure(std::string(REPLACEMENT_NOT_UTF8));
    if (query.empty()) return std::vector<Match>{};
    if (syntax == Syntax::Literal && letter_case == LetterCase::Sensitive) {
        return find_bytes(text, scope, query, replacement);
    }
    if (syntax == Syntax::Literal) {
        if (is_ascii(query)) return find_caseless_ascii(text, scope, query, replacement);
        if (std::optional<SearchResult> found = find_caseless_near_run(text, scope, query, replacement)) return *found;
    }
    std::string pattern = syntax == Syntax::Literal ? escape_pattern(query) : std::string(query);
    Result<Code> code = compile(pattern, letter_case);
    if (!code) return failure(code.error());
    return find_pattern(text, scope, code->get(), replacement, syntax);
}

}  // namespace orvek::search
