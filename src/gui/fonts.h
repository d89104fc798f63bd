// Font files and font families of the text layer: the defaults from fontconfig and the
// editor's own bold families and fallback fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::gui {

// A family as a text section names it: the toolkit's proportional or monospace family,
// or a family registered under a name ("editor-monospace-bold").
class FontFamily {
public:
    static FontFamily proportional() { return FontFamily(Kind::Proportional, {}); }
    static FontFamily monospace() { return FontFamily(Kind::Monospace, {}); }
    static FontFamily named(std::string name) { return FontFamily(Kind::Named, std::move(name)); }

    bool is_proportional() const { return kind_ == Kind::Proportional; }
    bool is_monospace() const { return kind_ == Kind::Monospace; }
    // The registered name; empty for the two toolkit families.
    const std::string& name() const { return name_; }
    // A text that tells every family apart: "proportional", "monospace" or "name:<name>".
    std::string key() const;

    bool operator==(const FontFamily&) const = default;
    auto operator<=>(const FontFamily&) const = default;

private:
    enum class Kind : std::uint8_t { Proportional, Monospace, Named };
    FontFamily(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

    Kind kind_;
    std::string name_;
};

// The contents of one font file, shared by everything that draws with it; read once.
using FontBytes = std::shared_ptr<const std::vector<unsigned char>>;

struct FontData {
    FontBytes bytes;
    std::string path;     // where it was read from, for messages and tests
    int face_index = 0;   // index of the face inside a collection file
};

// The toolkit's font setup: named font files and families of font names. A character is
// drawn with the first font of its family's list that has a glyph for it.
struct FontDefinitions {
    std::map<std::string, FontData> fonts;                   // font name -> file
    std::map<FontFamily, std::vector<std::string>> families; // family -> font names, in order

    // The list of `family`; the proportional list for a family that is not registered.
    const std::vector<std::string>& font_list(const FontFamily& family) const;
};

// Reads a whole file; nothing when it does not exist or cannot be read completely.
using FileReader = std::function<std::optional<std::vector<unsigned char>>(const std::string& path)>;

// Reads a file from disk, whole.
std::optional<std::vector<unsigned char>> read_whole_file(const std::string& path);

// The names of the editor's own fonts and families.
inline constexpr const char* PROPORTIONAL_BOLD = "editor-proportional-bold";
inline constexpr const char* MONOSPACE_BOLD = "editor-monospace-bold";
inline constexpr const char* SYMBOLS_FONT = "editor-symbols";
inline constexpr const char* IPA_FONT = "editor-ipa";

// Candidate files of the four editor fonts, in the order they are tried.
const std::vector<std::string>& font_candidates(const std::string& font_name);

// The file fontconfig chooses for a pattern such as "sans-serif" or "monospace"; nothing
// when fontconfig knows no such font.
std::optional<std::string> fontconfig_match(const std::string& pattern);

// Finds installed fonts for characters the editor's families lack, through fontconfig:
// the fonts fontconfig sorts first for a sans-serif text with the Noto families in front
// (where installed), the first of them whose character set has the character. Keeps its
// own fontconfig configuration, loaded on the first question.
class FontFallback {
public:
    FontFallback() = default;
    ~FontFallback();
    FontFallback(const FontFallback&) = delete;
    FontFallback& operator=(const FontFallback&) = delete;

    struct Found {
        std::string path;
        int face_index = 0;
    };
    // A font file with a glyph for `c`; nothing when no installed font has one. With
    // `color`, only a font with colour glyphs (emoji) will do.
    std::optional<Found> find(char32_t c, bool color = false);
    // A font file with glyphs for every character of `chars` (a letter with its marks).
    std::optional<Found> find_all(std::u32string_view chars, bool color = false);

private:
    void* config_ = nullptr; // FcConfig
    bool failed_ = false;
};

// The toolkit's default setup: the proportional family holds DejaVu Sans, else the font
// fontconfig picks for "sans-serif", the monospace family DejaVu Sans Mono, else the one
// for "monospace". A default whose file cannot be read leaves its family empty.
FontDefinitions default_font_definitions(const FileReader& read = read_whole_file);

// Extends `defaults` with the two bold families and the two fallback fonts: each bold
// family is a copy of its base family with the bold file (the first candidate that can be
// read) in front; the symbols and then the phonetic font, when found, are appended to
// every family. Missing files are skipped silently.
FontDefinitions install_fonts(FontDefinitions defaults, const FileReader& read = read_whole_file);

}  // namespace orvek::gui
