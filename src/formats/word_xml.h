// Shared pieces of reading WordprocessingML with Expat: names, run properties,
// character styles, and UTF-8 checking of streamed input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "document/style.h"

namespace orvek::word_xml {

// Expat reports a namespaced name as namespace, this separator, local name.
inline constexpr char SEPARATOR = '\x01';

inline constexpr std::string_view W_TRANSITIONAL =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// True for the two WordprocessingML main namespaces.
inline bool is_word_namespace(std::string_view ns) {
    return ns == W_TRANSITIONAL || ns == W_STRICT;
}

// A name as Expat reports it, split into namespace (empty for none) and local name.
struct Name {
    std::string_view ns;
    std::string_view local;
};
Name split(const char* expat_name);

// The value of the attribute `val` in namespace `w`, or nullptr.
const char* w_val(const char** attributes, std::string_view w);

// Run properties read from one `rPr`: each flag is either decided (`known`) with its
// value in `value`, or left open. Only the first element of each kind counts.
struct RunProperties {
    Style known = 0;
    Style value = 0;
    unsigned seen = 0;       // which property elements have been met, one bit each
    std::string style_id;    // from rStyle; empty for none

    // Notes the child element `local` (already known to be in W) of an `rPr`.
    void note(std::string_view local, const char** attributes, std::string_view w);

    // These properties over `below` (the properties of a style they are based on):
    // decided flags win, open ones are taken from `below`.
    void inherit(const RunProperties& below) {
        value = static_cast<Style>(value | (below.value & below.known & ~known));
        known = static_cast<Style>(known | below.known);
    }
};

// Character styles of a package by identifier, with what they are based on.
class StyleSheet {
public:
    // Reads a styles part; anything unreadable gives an empty sheet.
    static StyleSheet parse(std::string_view xml);

    // The run properties of style `id`, following its chain of base styles; an unknown
    // identifier ends the chain, and a chain that runs into a cycle takes each style of
    // the cycle once, in chain order. Looked up: `parse` resolves every style once.
    RunProperties resolve(const std::string& id) const;

    std::size_t size() const { return styles_.size(); }

    struct Entry {
        RunProperties properties;  // as the style itself gives them
        std::string based_on;
        RunProperties resolved;    // with everything inherited through based_on
        unsigned char state = 0;   // while resolving: 0 open, 1 on the current chain, 2 done
    };
    std::unordered_map<std::string, Entry> styles_;

    // Fills every entry's `resolved`, in time linear in the number of styles.
    void resolve_all();
};

// Checks UTF-8 given in pieces that may split a character.
class Utf8Checker {
public:
    // False once an invalid sequence has been seen.
    bool feed(const char* data, std::size_t size);
    // False when the input ended inside a character.
    bool finish() const { return valid_ && pending_ == 0; }

private:
    bool valid_ = true;
    unsigned pending_ = 0;        // continuation bytes still expected
    unsigned char low_ = 0x80;    // bounds for the next continuation byte
    unsigned char high_ = 0xBF;
};

}  // namespace orvek::word_xml
