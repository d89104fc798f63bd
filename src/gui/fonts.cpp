// Font families: fontconfig defaults, the editor's bold families and fallback fonts.
#include "gui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvek::gui {

// Gives each family a distinct string. A Named family's key carries its name after a prefix, so it
// cannot collide with the two generic keys, and the final return covers a kind outside the enum.
std::string FontFamily::key() const {
    switch (kind_) {
    case Kind::Proportional:
        return "proportional";
    case Kind::Monospace:
        return "monospace";
    case Kind::Named:
        return "name:" + name_;
    }
    return {};
}

// Unknown families fall back to the proportional list, and then to a static empty list, so the
// returned reference always outlives the call.
const std::vector<std::string>& FontDefinitions::font_list(const FontFamily& family) const {
    static const std::vector<std::string> none;
    if (auto it = families.find(family); it != families.end()) return it->second;
    if (auto it = families.find(FontFamily::proportional()); it != families.end()) return it->second;
    return none;
}

std::optional<std::vector<unsigned char>> read_whole_file(const std::string& path) {
    std::error_code error;
    // Directories, missing paths and stat errors all give nullopt, and the error_code overload
    // keeps filesystem from throwing.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty file counts as unreadable, so first_readable goes on to the next candidate
        // instead of keeping a font with no bytes.
        if (in.bad() || bytes.empty()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt; // a read error part way: not read completely
    }
}

const std::vector<std::string>& font_candidates(const std::string& font_name) {
    // For each font name, install paths for several systems are tried in this order by
    // first_readable, and paths absent on this system simply fail to read.
    static const std::map<std::string, std::vector<std::string>> table = {
        {PROPORTIONAL_BOLD,
         {"/System/Library/Fonts/Supplemental/Arial Bold.ttf", "C:/Windows/Fonts/arialbd.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}},
        {MONOSPACE_BOLD,
         {"/System/Library/Fonts/Supplemental/Courier New Bold.ttf", "C:/Windows/Fonts/courbd.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"}},
        {SYMBOLS_FONT,
         {"/System/Library/Fonts/Apple Symbols.ttf", "C:/Windows/Fonts/seguisym.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}},
        {IPA_FONT,
         {"/System/Library/Fonts/Supplemental/Arial Unicode.ttf", "C:/Windows/Fonts/arial.ttf",
          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}},
    };
    static const std::vector<std::string> none;
    auto it = table.find(font_name);
    // Names outside the table give the static empty list, so install_fonts installs nothing for
    // them.
    return it == table.end() ? none : it->second;
}

std::optional<std::string> fontconfig_match(const std::string& pattern_text) {
    // A configuration of our own, destroyed afterwards: nothing of fontconfig stays behind.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    // Stays empty when the pattern does not parse, nothing matches or the match has no file.
    std::optional<std::string> path;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text.c_str()))) {
        // Configuration rules are applied first, then fontconfig's defaults, as matching requires;
        // a pattern such as "DejaVu Sans,sans-serif" lists families in order of preference.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                path = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return path;
}

FontFallback::~FontFallback() {
    if (config_) FcConfigDestroy(static_cast<FcConfig*>(config_));
}

std::optional<FontFallback::Found> FontFallback::find(char32_t c, bool color) {
    return find_all(std::u32string_view(&c, 1), color);
}

std::optional<FontFallback::Found> FontFallback::find_all(std::u32string_view chars, bool color) {
    if (chars.empty()) return std::nullopt;
    // The configuration is loaded on first use and kept until destruction, and failed_ stops a
    // failed load from being retried on every lookup.
    if (!config_ && !failed_) {
        config_ = FcInitLoadConfigAndFonts();
        failed_ = config_ == nullptr;
    }
    if (!config_) return std::nullopt;
    auto* config = static_cast<FcConfig*>(config_);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    // Preferred families in order; the sort below still ranks every installed font, so these only
    // decide which come first.
    for (const char* family : {"Noto Sans", "Noto Color Emoji", "sans-serif"})
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcCharSet* wanted = FcCharSetCreate();
    if (!wanted) {
        FcPatternDestroy(pattern);
        return std::nullopt;
    }
    for (char32_t c : chars) FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::optional<Found> found;
    FcResult result = FcResultNoMatch;
    // An untrimmed sort lists all fonts best first, and the first whose charset holds every wanted
    // character and which names a file wins. With color set, fonts without a true FC_COLOR are
    // skipped too.
    if (FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < sorted->nfont && !found; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* charset = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetIsSubset(wanted, charset) ||
                FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            FcBool has_color = FcFalse;
            if (color && (FcPatternGetBool(font, FC_COLOR, 0, &has_color) != FcResultMatch || !has_color)) continue;
            int index = 0;
            // The face index inside a collection file; a font without FC_INDEX keeps 0.
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            found = Found{reinterpret_cast<const char*>(file), index};
        }
        FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
    return found;
}

namespace {

// Reads the first candidate that can be read completely.
std::optional<FontData> first_readable(const std::vector<std::string>& candidates, const FileReader& read) {
    // The bytes move into a shared const buffer, kept with the path and face index 0.
    for (const std::string& path : candidates) {
        if (auto bytes = read(path)) {
            return FontData{std::make_shared<const std::vector<unsigned char>>(std::move(*bytes)), path, 0};
        }
    }
    return std::nullopt;
}

}  // namespace

FontDefinitions default_font_definitions(const FileReader& read) {
    FontDefinitions defs;
    auto add_default = [&](const FontFamily& family, const char* font_name, const char* pattern,
                           const char* fallback_path) {
        std::vector<std::string> candidates;
        // Fontconfig's match comes first, and the fixed DejaVu path is tried only when that match
        // is missing or unreadable.
        if (auto path = fontconfig_match(pattern)) candidates.push_back(*path);
        candidates.push_back(fallback_path);
        // operator[] creates the family's list even when no candidate reads, so font_list then
        // finds it empty rather than falling back.
        std::vector<std::string>& list = defs.families[family];
        if (auto font = first_readable(candidates, read)) {
            defs.fonts[font_name] = std::move(*font);
            list.push_back(font_name);
        }
    };
    // DejaVu first: installing other fonts (Noto for other scripts) must not change how
    // the editor's text looks; fontconfig's generic choice where DejaVu is missing.
    add_default(FontFamily::proportional(), "default-proportional", "DejaVu Sans,sans-serif",
                "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    add_default(FontFamily::monospace(), "default-monospace", "DejaVu Sans Mono,monospace",
                "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    return defs;
}

FontDefinitions install_fonts(FontDefinitions defs, const FileReader& read) {
    const std::pair<const char*, FontFamily> bold_families[] = {
        {PROPORTIONAL_BOLD, FontFamily::proportional()},
        {MONOSPACE_BOLD, FontFamily::monospace()},
    };
    for (const auto& [name, base] : bold_families) {
        // A copy of the base family's list, empty if absent. With proportional holding
        // default-proportional, a readable PROPORTIONAL_BOLD makes the named family
        // [PROPORTIONAL_BOLD, default-proportional], so base fonts back up the bold one.
        std::vector<std::string> list = defs.families[base];
        if (auto font = first_readable(font_candidates(name), read)) {
            defs.fonts[name] = std::move(*font);
            list.insert(list.begin(), name);
        }
        // Stored even when no bold file reads, and then it only mirrors the base list.
        defs.families[FontFamily::named(name)] = std::move(list);
    }
    // Symbol and IPA fonts go at the end of every family, the bold ones included since they
    // already exist, as last fallbacks; an unreadable one is left out everywhere.
    for (const char* name : {SYMBOLS_FONT, IPA_FONT}) {
        auto font = first_readable(font_candidates(name), read);
        if (!font) continue;
        defs.fonts[name] = std::move(*font);
        for (auto& [family, list] : defs.families) list.push_back(name);
    }
    return defs;
}

}  // namespace orvek::gui
