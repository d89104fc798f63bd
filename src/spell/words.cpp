// Word segments from ICU's word break rules, joined at hyphens and filtered by the skip
// rules.
#include "spell/words.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "spell/latex_skips.h"

namespace orvek::spell {

Alphabet Alphabet::for_language(std::string_view tag) {
    Alphabet alphabet;
    alphabet.script_ = USCRIPT_LATIN;
    UErrorCode status = U_ZERO_ERROR;
    char likely[ULOC_FULLNAME_CAPACITY];
    uloc_addLikelySubtags(std::string(tag).c_str(), likely, sizeof likely, &status);
    if (U_FAILURE(status)) return alphabet;
    char script[ULOC_SCRIPT_CAPACITY];
    uloc_getScript(likely, script, sizeof script, &status);
    if (U_FAILURE(status) || !*script) return alphabet;
    int32_t code = u_getPropertyValueEnum(UCHAR_SCRIPT, script);
    if (code != UCHAR_INVALID_CODE) alphabet.script_ = code;
    return alphabet;
}

bool Alphabet::covers_letter(char32_t c) const {
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(static_cast<UChar32>(c), &status) != script_) return false;
    if (script_ != USCRIPT_LATIN) return true;
    // Latin letters of languages, not of transcription.
    return c <= 0x024F || (c >= 0x1E00 && c <= 0x1EFF);
}

bool Alphabet::latin() const { return script_ == USCRIPT_LATIN; }

namespace {

bool is_address_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '+' || c == '%';
}

bool is_url_char(unsigned char c) {
    // Up to white space, quotes, angle brackets and the LaTeX group that may hold it.
    return c > ' ' && c != '"' && c != '<' && c != '>' && c != '{' && c != '}' && c != '\\';
}

// A URL or address does not end with the sentence's punctuation.
std::size_t trim_punctuation(std::string_view text, std::size_t start, std::size_t end) {
    while (end > start && std::string_view(".,;:!?)]'").find(text[end - 1]) != std::string_view::npos) --end;
    return end;
}

void add_url(std::string_view text, std::size_t start, std::size_t end, std::vector<ByteRange>& out) {
    while (end < text.size() && is_url_char(static_cast<unsigned char>(text[end]))) ++end;
    end = trim_punctuation(text, start, end);
    if (!out.empty() && out.back().end >= start) {
        out.back().end = std::max(out.back().end, end);
        return;
    }
    out.push_back({start, end});
}

bool word_start(std::string_view text, std::size_t i) {
    return i == 0 || !is_address_char(text[i - 1]);
}

}  // namespace

std::vector<ByteRange> address_ranges(std::string_view text) {
    std::vector<ByteRange> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':' && text.substr(i, 3) == "://") {
            std::size_t start = i;
            while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) ||
                                 text[start - 1] == '+' || text[start - 1] == '-' || text[start - 1] == '.'))
                --start;
            if (start == i) continue;
            add_url(text, start, i + 3, out);
            i = out.back().end;
        } else if ((c == 'w' || c == 'W') && word_start(text, i) && (text.substr(i, 4) == "www." || text.substr(i, 4) == "WWW.")) {
            add_url(text, i, i + 4, out);
            i = out.back().end;
        } else if (c == '@' && i > 0 && is_address_char(text[i - 1]) && i + 1 < text.size() &&
                   is_address_char(text[i + 1])) {
            std::size_t start = i;
            while (start > 0 && is_address_char(text[start - 1])) --start;
            std::size_t end = i + 1;
            while (end < text.size() && is_address_char(text[end])) ++end;
            end = trim_punctuation(text, start, end);
            std::string_view domain = text.substr(i + 1, end - i - 1);
            if (domain.find('.') == std::string_view::npos) continue;
            if (!out.empty() && out.back().end > start) {
                out.back().end = std::max(out.back().end, end);
            } else {
                out.push_back({start, end});
            }
            i = end;
        }
    }
    return out;
}

namespace {

// The two sorted lists of skipped stretches as one.
std::vector<ByteRange> merged(std::vector<ByteRange> a, const std::vector<ByteRange>& b) {
    if (b.empty()) return a;
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end(), [](const ByteRange& x, const ByteRange& y) { return x.start < y.start; });
    std::vector<ByteRange> out;
    for (const ByteRange& r : a) {
        if (!out.empty() && r.start <= out.back().end) {
            out.back().end = std::max(out.back().end, r.end);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// The hyphen that joins the parts of a word: HYPHEN-MINUS or HYPHEN (U+2010).
std::size_t hyphen_length(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '-') return 1;
    if (text.substr(at, 3) == "\xE2\x80\x90") return 3;
    return 0;
}

class Finder {
public:
    Finder(std::string_view text, Markup markup, const Alphabet& alphabet,
           const std::function<void(const Word&)>& visit, std::string_view latex_open)
        : text_(text), alphabet_(alphabet), visit_(visit) {
        skips_ = address_ranges(text);
        if (markup == Markup::Latex) skips_ = merged(latex_skips(text, latex_open), skips_);
    }

    void run() {
        UErrorCode status = U_ZERO_ERROR;
        // One iterator per thread, reused: creating one loads the rules each time.
        thread_local std::unique_ptr<icu::BreakIterator> words(
            icu::BreakIterator::createWordInstance(icu::Locale("de"), status));
        if (!words) return;
        UText* ut = utext_openUTF8(nullptr, text_.data(), static_cast<int64_t>(text_.size()), &status);
        words->setText(ut, status);
        if (U_FAILURE(status)) {
            utext_close(ut);
            return;
        }
        std::size_t pending_start = 0;
        std::size_t pending_end = 0;
        bool pending = false;
        int32_t start = words->first();
        for (int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
            if (words->getRuleStatus() == UBRK_WORD_NONE) continue;
            auto s = static_cast<std::size_t>(start);
            auto e = static_cast<std::size_t>(end);
            if (pending) {
                std::size_t hyphen = hyphen_length(text_, pending_end);
                if (hyphen != 0 && pending_end + hyphen == s) {
                    pending_end = e;
                    continue;
                }
                consider(pending_start, pending_end);
            }
            pending = true;
            pending_start = s;
            pending_end = e;
        }
        if (pending) consider(pending_start, pending_end);
        // The iterator keeps no pointer into the text once it has another.
        static const icu::UnicodeString nothing;
        words->setText(nothing);
        utext_close(ut);
    }

private:
    void consider(std::size_t start, std::size_t end) {
        // A hyphen before a blank or a comma stands for a part left out ("Ein- und
        // Ausgang"); the dictionaries know such first parts with it.
        if (end + 1 < text_.size() && text_[end] == '-' &&
            (text_[end + 1] == ' ' || text_[end + 1] == ',' || text_[end + 1] == '\n'))
            ++end;
        if (skipped(start, end) || !checkable(start, end)) return;
        visit_(Word{{start, end}, end < text_.size() && text_[end] == '.'});
    }

    // True when the word overlaps a skipped stretch, or is glued to an accent command
    // of LaTeX (M\"uller): a piece of a word is not one.
    bool skipped(std::size_t start, std::size_t end) {
        while (next_skip_ < skips_.size() && skips_[next_skip_].end < start) ++next_skip_;
        for (std::size_t i = next_skip_; i < skips_.size() && skips_[i].start <= end; ++i) {
            const ByteRange& skip = skips_[i];
            if (skip.start < end && skip.end > start) return true;
            if (skip.end == start && std::string_view("}]$").find(text_[start - 1]) == std::string_view::npos) return true;
            if (skip.start == end && end + 1 < text_.size() && text_[end] == '\\' &&
                std::string_view("\"'`^~=.").find(text_[end + 1]) != std::string_view::npos)
                return true;
        }
        return false;
    }

    // A word with a letter, without digits, whose letters all belong to the dictionary's
    // alphabet.
    bool checkable(std::size_t start, std::size_t end) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
        auto i = static_cast<int32_t>(start);
        auto stop = static_cast<int32_t>(end);
        bool has_letter = false;
        while (i < stop) {
            UChar32 c;
            U8_NEXT(bytes, i, stop, c);
            if (c < 0x80) {
                if (c >= '0' && c <= '9') return false;
                if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
                    if (!alphabet_.latin()) return false;
                    has_letter = true;
                }
                continue;
            }
            if (c < 0) return false;
            int8_t type = u_charType(c);
            if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return false;
            // Modifier letters are transcription (ˈ ː ʰ); marks go with their letter.
            if (type == U_MODIFIER_LETTER) return false;
            bool letter = type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER ||
                          type == U_TITLECASE_LETTER || type == U_OTHER_LETTER;
            if (letter && !alphabet_.covers_letter(static_cast<char32_t>(c))) return false;
            has_letter = has_letter || letter;
        }
        return has_letter;
    }

    std::string_view text_;
    const Alphabet& alphabet_;
    const std::function<void(const Word&)>& visit_;
    std::vector<ByteRange> skips_;
    std::size_t next_skip_ = 0;
};

}  // namespace

void for_each_word(std::string_view text, Markup markup, const Alphabet& alphabet,
                   const std::function<void(const Word&)>& visit, std::string_view latex_open) {
    Finder(text, markup, alphabet, visit, latex_open).run();
}

}  // namespace orvek::spell
