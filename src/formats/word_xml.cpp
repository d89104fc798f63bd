// Names, run properties, character styles and UTF-8 checking for the Word reader.
#include "formats/word_xml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace orvek::word_xml {
namespace {

// One bit per property element of an `rPr`, so that only the first of each counts.
enum PropertyBit : unsigned {
    // These are bits of `RunProperties::seen`, one for each property element `note` handles.
    SEEN_B = 1u << 0,
    SEEN_I = 1u << 1,
    SEEN_U = 1u << 2,
    SEEN_STRIKE = 1u << 3,
    SEEN_SMALL_CAPS = 1u << 4,
    SEEN_VERT_ALIGN = 1u << 5,
    SEEN_R_STYLE = 1u << 6,
};

// A missing value (null) means on. Only "0", "off", "none" and "false" switch off; "1", "true" or
// anything else switches on.
bool switches_off(const char* value) {
    return value && (std::strcmp(value, "0") == 0 || std::strcmp(value, "off") == 0 ||
                     std::strcmp(value, "none") == 0 || std::strcmp(value, "false") == 0);
}

// The deleter for `unique_ptr`, so each return in `parse` frees the parser.
struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Reads "word/styles.xml": the `style` children of the root, their first `basedOn`
// and the properties of their first `rPr`.
class StyleReader {
public:
    explicit StyleReader(XML_Parser parser) : parser_(parser) {}

    // Expat calls these with the user data that `parse` sets, namely the reader.
    static void XMLCALL on_start(void* self, const char* name, const char** attributes) {
        static_cast<StyleReader*>(self)->start(name, attributes);
    }
    static void XMLCALL on_end(void* self, const char*) {
        static_cast<StyleReader*>(self)->end();
    }
    // Any document type stops the parse; `parse` then returns an empty sheet.
    static void XMLCALL on_doctype(void* self, const char*, const char*, const char*, int) {
        auto* reader = static_cast<StyleReader*>(self);
        reader->refused_ = true;
        XML_StopParser(reader->parser_, XML_FALSE);
    }

    bool refused_ = false;
    StyleSheet sheet_;

private:
    // `depth_` counts open elements, with the root at 1.
    void start(const char* expat_name, const char** attributes) {
        ++depth_;
        Name name = split(expat_name);
        if (depth_ == 1) {
            if (is_word_namespace(name.ns)) w_ = std::string(name.ns);
            return;
        }
        if (w_.empty() || name.ns != w_) return;
        // Only `style` children of the root start an entry; its state is reset for each one.
        if (depth_ == 2 && name.local == "style") {
            in_style_ = true;
            seen_properties_ = false;
            seen_based_on_ = false;
            current_ = StyleSheet::Entry{};
            id_.clear();
            // Only a `styleId` in the root's namespace names the style; without one the entry is
            // dropped at its end.
            for (const char** a = attributes; *a; a += 2) {
                Name attribute = split(a[0]);
                if (attribute.ns == w_ && attribute.local == "styleId") id_ = a[1];
            }
        } else if (depth_ == 3 && in_style_) {
            if (name.local == "rPr" && !seen_properties_) {
                seen_properties_ = true;
                in_properties_ = true;
            } else if (name.local == "basedOn" && !seen_based_on_) {
                seen_based_on_ = true;
                // A `basedOn` without `w:val` still counts as the first one.
                if (const char* value = w_val(attributes, w_)) current_.based_on = value;
            }
        } else if (depth_ == 4 && in_properties_) {
            // Only the children of the style's first `rPr` set properties.
            current_.properties.note(name.local, attributes, w_);
        }
    }

    void end() {
        // Any element ending at depth 3 ends the properties; only `rPr` set them.
        if (depth_ == 3) in_properties_ = false;
        if (depth_ == 2 && in_style_) {
            in_style_ = false;
            // An `rStyle` inside a style is not kept in the entry.
            current_.properties.style_id.clear();
            // The first definition of an identifier counts.
            if (!id_.empty()) sheet_.styles_.try_emplace(id_, std::move(current_));
        }
        --depth_;
    }

    XML_Parser parser_;
    std::string w_;  // the namespace of the root, when it is a Word namespace
    int depth_ = 0;
    bool in_style_ = false;
    bool in_properties_ = false;
    bool seen_properties_ = false;
    bool seen_based_on_ = false;
    std::string id_;
    StyleSheet::Entry current_;
};

}  // namespace

// Expat's namespace names are "uri", SEPARATOR, "local"; a name without a separator has no
// namespace.
Name split(const char* expat_name) {
    std::string_view name(expat_name);
    std::size_t at = name.find(SEPARATOR);
    if (at == std::string_view::npos) return Name{{}, name};
    return Name{name.substr(0, at), name.substr(at + 1)};
}

// Returns the first `val` attribute in namespace `w`, or nullptr when there is none.
const char* w_val(const char** attributes, std::string_view w) {
    for (const char** a = attributes; *a; a += 2) {
        Name name = split(a[0]);
        if (name.local == "val" && name.ns == w) return a[1];
    }
    return nullptr;
}

void RunProperties::note(std::string_view local, const char** attributes, std::string_view w) {
    auto toggle = [&](unsigned bit, Style flag) {
        // Only the first of each element counts. `known` marks the flag as given; `value` holds
        // its state.
        if (seen & bit) return;
        seen |= bit;
        known |= flag;
        // For example, <w:b/> switches bold on and <w:b w:val="0"/> switches it off.
        if (switches_off(w_val(attributes, w))) {
            value = static_cast<Style>(value & ~flag);
        } else {
            value |= flag;
        }
    };
    if (local == "b") return toggle(SEEN_B, BOLD);
    if (local == "i") return toggle(SEEN_I, ITALIC);
    if (local == "u") return toggle(SEEN_U, UNDERLINE);
    if (local == "strike") return toggle(SEEN_STRIKE, STRIKETHROUGH);
    if (local == "smallCaps") return toggle(SEEN_SMALL_CAPS, SMALL_CAPS);
    // A missing or other position still counts as seen but changes nothing.
    if (local == "vertAlign") {
        if (seen & SEEN_VERT_ALIGN) return;
        seen |= SEEN_VERT_ALIGN;
        const char* position = w_val(attributes, w);
        if (position && std::strcmp(position, "superscript") == 0) {
            known |= SUPERSCRIPT | SUBSCRIPT;
            value = static_cast<Style>((value | SUPERSCRIPT) & ~SUBSCRIPT);
        } else if (position && std::strcmp(position, "subscript") == 0) {
            known |= SUPERSCRIPT | SUBSCRIPT;
            value = static_cast<Style>((value | SUBSCRIPT) & ~SUPERSCRIPT);
        } else if (position && std::strcmp(position, "baseline") == 0) {
            // Direct baseline cancels the position a character style gives; without a
            // style it changes nothing.
            known |= SUPERSCRIPT | SUBSCRIPT;
            value = static_cast<Style>(value & ~(SUPERSCRIPT | SUBSCRIPT));
        }
        return;
    }
    if (local == "rStyle") {
        if (seen & SEEN_R_STYLE) return;
        seen |= SEEN_R_STYLE;
        if (const char* id = w_val(attributes, w)) style_id = id;
    }
}

StyleSheet StyleSheet::parse(std::string_view xml) {
    Utf8Checker utf8;
    // The whole input is checked before Expat sees any of it; invalid UTF-8 gives an empty sheet.
    if (!utf8.feed(xml.data(), xml.size()) || !utf8.finish()) return {};
    // With SEPARATOR, Expat writes names as `split` expects them.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS("UTF-8", SEPARATOR));
    if (!parser) return {};
    StyleReader reader(parser.get());
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), StyleReader::on_start, StyleReader::on_end);
    XML_SetStartDoctypeDeclHandler(parser.get(), StyleReader::on_doctype);
    // Pieces of at most 1 GiB keep the length within Expat's int.
    constexpr std::size_t PIECE = std::size_t{1} << 30;
    std::size_t offset = 0;
    // The loop runs once even for empty input, passing `last` as true, so Expat rejects an empty
    // part.
    do {
        std::size_t size = std::min(PIECE, xml.size() - offset);
        bool last = offset + size == xml.size();
        if (XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(size), last) !=
            XML_STATUS_OK) {
            return {};
        }
        offset += size;
    } while (offset < xml.size());
    if (reader.refused_) return {};
    reader.sheet_.resolve_all();
    return std::move(reader.sheet_);
}

// An unknown identifier gives default properties.
RunProperties StyleSheet::resolve(const std::string& id) const {
    auto found = styles_.find(id);
    if (found == styles_.end()) return {};
    return found->second.resolved;
}

void StyleSheet::resolve_all() {
    // Each entry passes through these states once, so every style is resolved a single time.
    constexpr unsigned char ON_CHAIN = 1, DONE = 2;  // 0: not reached yet
    std::vector<Entry*> chain;
    for (auto& [id, start] : styles_) {
        if (start.state == DONE) continue;
        // Follow the bases from `start` until a style that is resolved already, an
        // unknown one, or one of this chain again (a cycle).
        chain.clear();
        Entry* entry = &start;
        Entry* below = nullptr;  // the resolved style the chain ends on, if any
        std::size_t cycle_start = 0;
        bool cycle = false;
        for (;;) {
            entry->state = ON_CHAIN;
            chain.push_back(entry);
            // An empty or unknown base ends the chain with nothing below it.
            auto next = entry->based_on.empty() ? styles_.end() : styles_.find(entry->based_on);
            if (next == styles_.end()) break;
            Entry* base = &next->second;
            if (base->state == DONE) {
                below = base;
                break;
            }
            if (base->state == ON_CHAIN) {
                cycle = true;
                cycle_start = static_cast<std::size_t>(
                    std::find(chain.begin(), chain.end(), base) - chain.begin());
                break;
            }
            entry = base;
        }
        std::size_t end = chain.size();
        if (cycle) {
            // Around a cycle each style sees every other once: the first style of the
            // cycle over the rest in order is its whole result, and each one before it
            // lies over the one after it.
            RunProperties around;
            // For example, with chain [X,Y,Z] and Z based on X, this builds Z, then Y over Z, then
            // X over Y over Z.
            for (std::size_t k = end; k-- > cycle_start;) {
                RunProperties over = chain[k]->properties;
                over.inherit(around);
                around = over;
            }
            chain[cycle_start]->resolved = around;
            chain[cycle_start]->state = DONE;
            below = chain[cycle_start];
            // Then Z takes X's result and Y takes Z's, each over the one after it.
            for (std::size_t k = end; --k > cycle_start;) {
                chain[k]->resolved = chain[k]->properties;
                chain[k]->resolved.inherit(below->resolved);
                chain[k]->state = DONE;
                below = chain[k];
            }
            below = chain[cycle_start];
            // The styles before the cycle are resolved below, starting on the first cycle member.
            end = cycle_start;
        }
        // Resolving from the deepest entry up lets each one inherit its base's finished result.
        // For example, A based on B based on C gives C, then B over C, then A over B.
        for (std::size_t k = end; k-- > 0;) {
            chain[k]->resolved = chain[k]->properties;
            if (below) chain[k]->resolved.inherit(below->resolved);
            chain[k]->state = DONE;
            below = chain[k];
        }
    }
}

bool Utf8Checker::feed(const char* data, std::size_t size) {
    if (!valid_) return false;
    // `pending_`, `low_` and `high_` carry a sequence that is split across pieces.
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        if (pending_ == 0) {
            // Eight ASCII bytes at a time.
            while (i + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                if (word & 0x8080808080808080ULL) break;
                i += 8;
            }
            if (i >= size) break;
            unsigned char b = p[i++];
            if (b < 0x80) continue;
            low_ = 0x80;
            high_ = 0xBF;
            // C0, C1 and F5–FF fall through to refusal, as do continuation bytes 80–BF standing
            // alone.
            if (b >= 0xC2 && b <= 0xDF) {
                pending_ = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                pending_ = 2;
                if (b == 0xE0) low_ = 0xA0;   // no overlong forms
                if (b == 0xED) high_ = 0x9F;  // no surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                pending_ = 3;
                if (b == 0xF0) low_ = 0x90;
                if (b == 0xF4) high_ = 0x8F;  // nothing beyond U+10FFFF
            } else {
                valid_ = false;
                return false;
            }
            continue;
        }
        unsigned char b = p[i++];
        // Only the first continuation byte has a narrowed range; the later ones take 80–BF.
        if (b < low_ || b > high_) {
            valid_ = false;
            return false;
        }
        low_ = 0x80;
        high_ = 0xBF;
        --pending_;
    }
    // A sequence may still be pending here; `pending_` carries it into the next piece.
    return true;
}

}  // namespace orvek::word_xml
