/*
 * Checks how install_fonts extends the toolkit's font definitions with a symbols font, a phonetic
 * font and two bold families, using a FileReader passed in so each case decides which candidate
 * files exist without touching the disk. The fake reader returns each path as the file's content,
 * so a test can tell which candidate was loaded. The toolkit defaults are a small stub with one
 * font per family. Other tests check the order in which candidates are tried, that read_whole_file
 * treats empty files, missing files and directories as absent, and, on the machine itself, the
 * fontconfig defaults and the fallback for unknown families.
 */
#include "gui/fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace orvek::gui {
namespace {

// Candidate paths the installer looks for, one per platform and role; the cases below mark them
// present or absent.
const std::string MAC_SYMBOLS = "/System/Library/Fonts/Apple Symbols.ttf";
const std::string DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string DEJAVU_SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string DEJAVU_MONO_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
const std::string WIN_COURIER_BOLD = "C:/Windows/Fonts/courbd.ttf";

// A file system in which exactly `present` exist; each file's content is its own path.
FileReader files(std::set<std::string> present) {
    // The set is captured by value, so the reader stays usable after `files` returns.
    return [present](const std::string& path) -> std::optional<std::vector<unsigned char>> {
        if (!present.count(path)) return std::nullopt;
        // The content is the path's own bytes, so content() can later name the file each installed
        // font came from.
        return std::vector<unsigned char>(path.begin(), path.end());
    };
}

// Gives "(absent)" when no font of that name was installed, so each case compares one string
// whether or not the font exists.
std::string content(const FontDefinitions& defs, const std::string& name) {
    auto it = defs.fonts.find(name);
    if (it == defs.fonts.end()) return "(absent)";
    return std::string(it->second.bytes->begin(), it->second.bytes->end());
}

// Stand-in for the toolkit's defaults: one font per family.
FontDefinitions toolkit_defaults() {
    FontDefinitions defs;
    // One-byte fonts 'p' and 'm' that differ from any path, so a default can never be mistaken for
    // an installed file.
    defs.fonts["D-prop"] = FontData{std::make_shared<const std::vector<unsigned char>>(1, 'p'), "p", 0};
    defs.fonts["D-mono"] = FontData{std::make_shared<const std::vector<unsigned char>>(1, 'm'), "m", 0};
    // Each family maps to a list of font names in order; these two lists are what the cases expect
    // to see first or extended.
    defs.families[FontFamily::proportional()] = {"D-prop"};
    defs.families[FontFamily::monospace()] = {"D-mono"};
    return defs;
}

using List = std::vector<std::string>;

TEST(InstallFonts, FamiliesForEachSetOfPresentFiles) {
    struct Case {
        const char* name;
        std::set<std::string> present;
        List proportional, monospace, proportional_bold, monospace_bold;
        std::string symbols_file, ipa_file, prop_bold_file, mono_bold_file;
    };
    // Read together, the cases show that each bold family starts as a copy of its base list and
    // gets its bold font put in front only when one is found. The symbols and phonetic fonts are
    // added at the end of all four families. When several symbol files exist, the macOS one is
    // used.
    const Case cases[] = {
        {.name = "no file at all: bold families copy their base",
         .present = {},
         .proportional = {"D-prop"},
         .monospace = {"D-mono"},
         .proportional_bold = {"D-prop"},
         .monospace_bold = {"D-mono"},
         .symbols_file = "(absent)",
         .ipa_file = "(absent)",
         .prop_bold_file = "(absent)",
         .mono_bold_file = "(absent)"},
        {.name = "only DejaVuSans: symbols everywhere, no phonetic font",
         .present = {DEJAVU_SANS},
         .proportional = {"D-prop", "editor-symbols"},
         .monospace = {"D-mono", "editor-symbols"},
         .proportional_bold = {"D-prop", "editor-symbols"},
         .monospace_bold = {"D-mono", "editor-symbols"},
         .symbols_file = DEJAVU_SANS,
         .ipa_file = "(absent)",
         .prop_bold_file = "(absent)",
         .mono_bold_file = "(absent)"},
        {.name = "macOS and Linux symbols: the macOS file wins",
         .present = {MAC_SYMBOLS, DEJAVU_SANS},
         .proportional = {"D-prop", "editor-symbols"},
         .monospace = {"D-mono", "editor-symbols"},
         .proportional_bold = {"D-prop", "editor-symbols"},
         .monospace_bold = {"D-mono", "editor-symbols"},
         .symbols_file = MAC_SYMBOLS,
         .ipa_file = "(absent)",
         .prop_bold_file = "(absent)",
         .mono_bold_file = "(absent)"},
        {.name = "a Debian machine: every Linux candidate",
         .present = {DEJAVU_SANS, DEJAVU_MONO, DEJAVU_SANS_BOLD, DEJAVU_MONO_BOLD},
         .proportional = {"D-prop", "editor-symbols", "editor-ipa"},
         .monospace = {"D-mono", "editor-symbols", "editor-ipa"},
         .proportional_bold = {"editor-proportional-bold", "D-prop", "editor-symbols", "editor-ipa"},
         .monospace_bold = {"editor-monospace-bold", "D-mono", "editor-symbols", "editor-ipa"},
         .symbols_file = DEJAVU_SANS,
         .ipa_file = DEJAVU_MONO,
         .prop_bold_file = DEJAVU_SANS_BOLD,
         .mono_bold_file = DEJAVU_MONO_BOLD},
        {.name = "Windows bold before the Linux one; only one bold family found",
         .present = {WIN_COURIER_BOLD, DEJAVU_MONO_BOLD},
         .proportional = {"D-prop"},
         .monospace = {"D-mono"},
         .proportional_bold = {"D-prop"},
         .monospace_bold = {"editor-monospace-bold", "D-mono"},
         .symbols_file = "(absent)",
         .ipa_file = "(absent)",
         .prop_bold_file = "(absent)",
         .mono_bold_file = WIN_COURIER_BOLD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontDefinitions defs = install_fonts(toolkit_defaults(), files(c.present));
        // There are four families even when no file is found: the two defaults and the two bold
        // ones.
        EXPECT_EQ(defs.families.size(), 4u);
        EXPECT_EQ(defs.families[FontFamily::proportional()], c.proportional);
        EXPECT_EQ(defs.families[FontFamily::monospace()], c.monospace);
        EXPECT_EQ(defs.families[FontFamily::named("editor-proportional-bold")], c.proportional_bold);
        EXPECT_EQ(defs.families[FontFamily::named("editor-monospace-bold")], c.monospace_bold);
        EXPECT_EQ(content(defs, "editor-symbols"), c.symbols_file);
        EXPECT_EQ(content(defs, "editor-ipa"), c.ipa_file);
        EXPECT_EQ(content(defs, "editor-proportional-bold"), c.prop_bold_file);
        EXPECT_EQ(content(defs, "editor-monospace-bold"), c.mono_bold_file);
        // Both the stub fonts and the installed ones must use face 0 of their file.
        for (const auto& [name, data] : defs.fonts) EXPECT_EQ(data.face_index, 0) << name;
    }
}

TEST(InstallFonts, TriesCandidatesInOrderAndStopsAtTheFirstReadable) {
    std::vector<std::string> asked;
    // Records each path in the order asked; only one of the symbol candidates can be read.
    FileReader reader = [&](const std::string& path) -> std::optional<std::vector<unsigned char>> {
        asked.push_back(path);
        if (path == "C:/Windows/Fonts/seguisym.ttf") return std::vector<unsigned char>{1};
        return std::nullopt;
    };
    install_fonts(toolkit_defaults(), reader);
    // Proportional bold, monospace bold, symbols and phonetic candidates, each group tried from
    // macOS to Windows to Linux. The symbols search stops at its first readable file, while all
    // three phonetic candidates are asked because none can be read.
    const std::vector<std::string> expected = {
        "/System/Library/Fonts/Supplemental/Arial Bold.ttf",
        "C:/Windows/Fonts/arialbd.ttf",
        DEJAVU_SANS_BOLD,
        "/System/Library/Fonts/Supplemental/Courier New Bold.ttf",
        WIN_COURIER_BOLD,
        DEJAVU_MONO_BOLD,
        MAC_SYMBOLS,
        "C:/Windows/Fonts/seguisym.ttf", // found: DejaVuSans.ttf is not asked for
        "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
        "C:/Windows/Fonts/arial.ttf",
        DEJAVU_MONO,
    };
    EXPECT_EQ(asked, expected);
}

TEST(InstallFonts, UnreadableAndEmptyFilesCountAsMissing) {
    const std::string dir = ::testing::TempDir();
    const std::string empty = dir + "/orvek_empty_font.ttf";
    { std::ofstream(empty, std::ios::binary); }
    EXPECT_FALSE(read_whole_file(empty).has_value());
    EXPECT_FALSE(read_whole_file(dir + "/orvek_no_such_font.ttf").has_value());
    EXPECT_FALSE(read_whole_file(dir).has_value()); // a directory
}

// Depends on the test machine: fontconfig must resolve both default families to DejaVu files,
// recorded in each font's path.
TEST(DefaultFonts, FontconfigGivesDejaVuOnThisSystem) {
    FontDefinitions defs = default_font_definitions();
    ASSERT_EQ(defs.families[FontFamily::proportional()].size(), 1u);
    ASSERT_EQ(defs.families[FontFamily::monospace()].size(), 1u);
    EXPECT_NE(defs.fonts["default-proportional"].path.find("DejaVuSans"), std::string::npos);
    EXPECT_NE(defs.fonts["default-monospace"].path.find("DejaVuSansMono"), std::string::npos);
}

TEST(DefaultFonts, UnknownFamilyFallsBackToProportional) {
    FontDefinitions defs = toolkit_defaults();
    // A family that was never registered gets the proportional list.
    EXPECT_EQ(defs.font_list(FontFamily::named("nowhere")), List{"D-prop"});
}

}  // namespace
}  // namespace orvek::gui
