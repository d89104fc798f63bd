// The spell tool, run as the built program on real files with the real dictionaries.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../formats/formats_test_support.h"

namespace orvek {
namespace {

using test::ScratchDirectory;
using test::write_file;

// What one run of the program left behind: the exit status, which is -1 when the shell did not end
// by exit, and the bytes written to standard output and standard error.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the program with `arguments` (shell words) in an environment of its own: a fresh
// HOME for Enchant's personal word lists, the desktop language `lang`.
Outcome run(const std::string& arguments, const ScratchDirectory& dir, const std::string& lang = "de_DE.UTF-8") {
    std::string err_path = (dir / "stderr.log").string();
    // `env -u` drops LC_ALL and LC_MESSAGES so that LANG alone picks the desktop language, and
    // drops ENCHANT_CONFIG_DIR so that Enchant looks under the scratch HOME. `timeout 60` ends a
    // hanging run. Standard error goes to a file so that the pipe carries only the program's
    // output.
    std::string command = "timeout 60 env -u LC_ALL -u LC_MESSAGES -u ENCHANT_CONFIG_DIR LANG=" + lang +
                          " HOME='" + (dir / "home").string() + "' XDG_CONFIG_HOME='" + (dir / "home").string() +
                          "/config' " + ORVEK_EDITOR + " " + arguments + " 2>" + err_path;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    // pclose gives the shell's wait status, which the WIFEXITED and WEXITSTATUS macros below
    // decode.
    int status = ::pclose(pipe);
    std::string err = test::read_file(err_path);
    // The log is removed so that the next run starts without it.
    std::filesystem::remove(err_path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

// Single quotes make the shell take a path with blanks as one word.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Splits at each '\n' and drops the breaks: "a\nb\n" gives {"a", "b"}, and start ends at 4, the
// size. Text after the last break is not returned, and the EXPECT reports it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "output does not end with a line break";
    return out;
}

TEST(CliSpell, PrintsEachMisspelledWordWithItsPlaceAndSuggestions) {
    ScratchDirectory dir;
    // Columns count characters: "Größe " is six characters and eight bytes.
    write_file(dir / "a.txt", "Größe Hauss\n\nÜber dass Fehlerr \"Hauss\"\n");
    Outcome outcome = run("spell " + quoted(dir / "a.txt"), dir);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> found = lines(outcome.out);
    ASSERT_EQ(found.size(), 3u) << outcome.out;
    const char* places[] = {
        "{\"line\": 1, \"column\": 7, \"offset\": 8, \"word\": \"Hauss\", \"suggestions\": [",
        "{\"line\": 3, \"column\": 11, \"offset\": 26, \"word\": \"Fehlerr\", \"suggestions\": [",
        "{\"line\": 3, \"column\": 20, \"offset\": 35, \"word\": \"Hauss\", \"suggestions\": [",
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(found[i]);
        // rfind with position 0 is a starts-with test.
        EXPECT_EQ(found[i].rfind(places[i], 0), 0u);
        EXPECT_EQ(found[i].substr(found[i].size() - 2), "]}");
        // At most five suggestions.
        EXPECT_LE(std::count(found[i].begin(), found[i].end(), ','), 4 + 4);
    }
    EXPECT_NE(found[0].find("\"Haus\""), std::string::npos);
    EXPECT_NE(found[1].find("\"Fehler\""), std::string::npos);

    // Without suggestions the same words are reported, each with an empty list, and the status is
    // still 1.
    Outcome bare = run("spell --no-suggestions " + quoted(dir / "a.txt"), dir);
    EXPECT_EQ(bare.status, 1);
    ASSERT_EQ(lines(bare.out).size(), 3u);
    EXPECT_EQ(lines(bare.out)[0], "{\"line\": 1, \"column\": 7, \"offset\": 8, \"word\": \"Hauss\", \"suggestions\": []}");
}

TEST(CliSpell, ExitStatusAndLanguage) {
    ScratchDirectory dir;
    write_file(dir / "richtig.txt", "Das ist ein richtiger Satz.\n");
    write_file(dir / "schweiz.txt", "Die Strasse ist gross.\n");
    write_file(dir / "colour.txt", "The colour of the sea.\n");
    write_file(dir / "quelle.tex", "\\section{Hauss}\\label{sec:hauss} Siehe \\ref{fig:hauss}, $\\alpha$.\n");
    struct Case {
        const char* name;
        std::string arguments;
        std::string lang;  // the desktop's LANG
        int status;
        std::string words;  // the "word" fields, joined by spaces
    };
    // LANG picks the dictionary unless --lang names one. With a language that has no dictionary
    // (fr_FR) the German one is used, so every English word is reported. In the LaTeX file the
    // label, the reference and the math are not words, and only the section title is checked.
    const Case cases[] = {
        {"nothing wrong", "spell " + quoted(dir / "richtig.txt"), "de_DE.UTF-8", 0, ""},
        {"Swiss spelling in de_CH", "spell --lang de_CH " + quoted(dir / "schweiz.txt"), "de_DE.UTF-8", 0, ""},
        {"Swiss spelling in de_DE", "spell --lang de_DE " + quoted(dir / "schweiz.txt"), "en_GB.UTF-8", 1,
         "Strasse gross"},
        {"desktop language English", "spell " + quoted(dir / "colour.txt"), "en_GB.UTF-8", 0, ""},
        {"desktop language without dictionary: German", "spell " + quoted(dir / "colour.txt"), "fr_FR.UTF-8", 1,
         "The colour of the sea"},
        {"without suggestions", "spell --no-suggestions " + quoted(dir / "schweiz.txt"), "de_DE.UTF-8", 1,
         "Strasse gross"},
        {"LaTeX source: only the section title", "spell " + quoted(dir / "quelle.tex"), "de_DE.UTF-8", 1, "Hauss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = run(c.arguments, dir, c.lang);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        std::string words;
        for (const std::string& line : lines(outcome.out)) {
            std::size_t at = line.find("\"word\": \"");
            ASSERT_NE(at, std::string::npos) << line;
            // 9 is the length of `"word": "`. The word runs from there to the next quote.
            at += 9;
            if (!words.empty()) words += ' ';
            words += line.substr(at, line.find('"', at) - at);
        }
        EXPECT_EQ(words, c.words);
    }
}

TEST(CliSpell, UsageErrorsAndFailures) {
    ScratchDirectory dir;
    write_file(dir / "a.txt", "Hauss\n");
    // Each case is a usage error: no file, --lang without a value, --lang without a file, two
    // files, or an unknown option. All of them give status 2, no output and the usage line on
    // standard error.
    for (const char* arguments : {"spell", "spell --lang", "spell --lang de_DE", "spell a b", "spell --laut a"}) {
        SCOPED_TRACE(arguments);
        Outcome outcome = run(arguments, dir);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("Aufruf: orvek-editor spell [--lang SPRACHE] [--no-suggestions] DATEI"), std::string::npos)
            << outcome.err;
    }
    struct Case {
        const char* name;
        std::string arguments;
        std::string message;
    };
    // Unlike usage errors, these failures give status 1 and a message naming the problem.
    const Case cases[] = {
        {"no dictionary for the language", "spell --lang tlh_XX " + quoted(dir / "a.txt"),
         "Kein Wörterbuch für"},
        {"missing file", "spell " + quoted(dir / "fehlt.txt"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = run(c.arguments, dir);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

}  // namespace
}  // namespace orvek
