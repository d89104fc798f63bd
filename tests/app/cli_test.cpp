// Runs the built program on real files.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "../formats/formats_test_support.h"
#include "formats/html_export.h"

namespace orvek {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;

// The exit status (-1 when the shell did not end by exit), standard output and standard error of
// one run.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the program with `arguments` (shell words) through the shell; `launcher` comes in
// front of the program (an environment, a time limit).
Outcome run(const std::string& arguments, const ScratchDirectory& dir, const std::string& launcher = "") {
    std::string err_path = (dir / "stderr.log").string();
    // `launcher` is put in front of the program without a blank of its own, so every launcher ends
    // in one. With the default empty launcher there is no time limit and the whole environment is
    // inherited.
    std::string command = launcher + ORVEK_EDITOR + " " + arguments + " 2>" + err_path;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    int status = ::pclose(pipe);
    std::string err = read_file(err_path);
    std::filesystem::remove(err_path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// In front of the program: a time limit, which ends a program that started the editor
// where it should not have; and the same without an X11 or Wayland display.
constexpr const char* LIMITED = "timeout 20 ";
// With DISPLAY and WAYLAND_DISPLAY removed, the program finds no display.
constexpr const char* NO_DISPLAY = "timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY ";

// dump prints a JSON array with one object per run of the same style. Quotes and the backslash are
// escaped, and UTF-8 letters are kept as they are. The break between paragraphs becomes "\n\n",
// the tab becomes a blank, and the bold run has style 1.
TEST(Cli, DumpPrintsRunsAsEscapedJson) {
    ScratchDirectory dir;
    write_file(dir / "a.html",
               "<p>Gr\xC3\xBC\xC3\x9F" "e <b>\"fett\"\\</b></p><p>x\ty</p>");
    Outcome outcome = run("dump " + quoted(dir / "a.html"), dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "[{\"text\": \"Gr\xC3\xBC\xC3\x9F" "e \", \"style\": 0}, {\"text\": \"\\\"fett\\\"\\\\\", "
              "\"style\": 1}, {\"text\": \"\\n\\nx y\", \"style\": 0}]\n");
    EXPECT_EQ(outcome.err, "");

    write_file(dir / "c.txt", std::string("\x01\x1F\r\n", 4));
    outcome = run("dump " + quoted(dir / "c.txt"), dir);
    EXPECT_EQ(outcome.out, "[{\"text\": \"\\u0001\\u001f\\n\", \"style\": 0}]\n");
    write_file(dir / "e.txt", "");
    EXPECT_EQ(run("dump " + quoted(dir / "e.txt"), dir).out, "[]\n");
}

// convert and replace onto an existing file keep its mode, and write through a link
// into the file it names.
TEST(Cli, WritingOntoAFileKeepsItsModeAndLinks) {
    ScratchDirectory dir;
    write_file(dir / "quelle.txt", "Ein Text\n");
    write_file(dir / "gruppe.txt", "alt");
    ::chmod((dir / "gruppe.txt").c_str(), 0664);
    write_file(dir / "skript.txt", "alt");
    ::chmod((dir / "skript.txt").c_str(), 0755);
    // The link's target is relative, so it names skript.txt in the same directory.
    std::filesystem::create_symlink("skript.txt", dir / "verweis.txt");
    Outcome outcome = run("convert " + quoted(dir / "quelle.txt") + " " + quoted(dir / "gruppe.txt"), dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // replace writes through verweis.txt: skript.txt gets the new text, and the link remains a
    // link.
    outcome = run("replace Text Wort " + quoted(dir / "quelle.txt") + " " + quoted(dir / "verweis.txt"), dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "gruppe.txt"), "Ein Text\n");
    EXPECT_EQ(read_file(dir / "skript.txt"), "Ein Wort\n");
    // gruppe.txt (0664) and skript.txt (0755) keep the modes they had before they were written.
    EXPECT_EQ(std::filesystem::status(dir / "gruppe.txt").permissions(), std::filesystem::perms(0664));
    EXPECT_EQ(std::filesystem::status(dir / "skript.txt").permissions(), std::filesystem::perms(0755));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "verweis.txt"));
}

TEST(Cli, ConvertWritesTheTargetFormat) {
    ScratchDirectory dir;
    write_file(dir / "a.html", "<p><i>kursiv</i> &amp; <sup>hoch</sup></p>");
    // The target format comes from the output's extension, case-insensitively, as the ".HTM" below
    // shows.
    Outcome outcome = run("convert " + quoted(dir / "a.html") + " " + quoted(dir / "b.tex"), dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(read_file(dir / "b.tex").find("\\textit{kursiv} \\& \\textsuperscript{hoch}"),
              std::string::npos);
    outcome = run("convert " + quoted(dir / "a.html") + " " + quoted(dir / "c.HTM"), dir);
    EXPECT_EQ(outcome.status, 0);
    Document expected;
    push(expected, "kursiv", ITALIC);
    push(expected, " & ", 0);
    push(expected, "hoch", SUPERSCRIPT);
    // The HTML that convert writes equals what write_html makes from the same three runs.
    EXPECT_EQ(read_file(dir / "c.HTM"), write_html(expected));
    // A LaTeX file opens as its source text.
    outcome = run("convert " + quoted(dir / "b.tex") + " " + quoted(dir / "d.txt"), dir);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(dir / "d.txt"), read_file(dir / "b.tex"));
}

#ifdef ORVEK_WITH_GUI
TEST(Cli, ConvertToPdfWritesThePrintedPages) {
    ScratchDirectory dir;
    write_file(dir / "a.html", "<p><b>fett</b> und <i>kursiv</i></p>");
    // A PDF output starts with the "%PDF-" signature.
    Outcome outcome = run("convert " + quoted(dir / "a.html") + " " + quoted(dir / "a.PDF"), dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "a.PDF").substr(0, 5), "%PDF-");
    // A target in a directory that does not exist fails with status 1 and a message, and no PDF is
    // written.
    outcome = run("convert " + quoted(dir / "a.html") + " " + quoted(dir / "fehlt" / "a.pdf"), dir);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(outcome.err.empty());
}
#endif

#ifdef ORVEK_WITH_GUI
// The tools start on the core's libraries alone; only the windows and PDF output (GTK's
// printing) need the GUI's, and the program hands those to the full one. The dynamic
// loader's trace (LD_DEBUG=files) names every library it maps.
TEST(Cli, ToolsMapNoLibraryOfTheGui) {
    // LD_DEBUG=files makes the dynamic loader write to standard error a line for each library it
    // maps, and that is the stream checked here. For each listed GUI library, whether it shows up
    // there must match `maps_gui` for the case.
    ScratchDirectory dir;
    write_file(dir / "a.txt", "Ein Text\n");
    struct Case {
        const char* name;
        std::string arguments;
        bool maps_gui;
    };
    const Case cases[] = {
        {"convert", "convert " + quoted(dir / "a.txt") + " " + quoted(dir / "b.html"), false},
        {"dump", "dump " + quoted(dir / "a.txt"), false},
        {"find", "find Text " + quoted(dir / "a.txt"), false},
        {"replace", "replace Text Wort " + quoted(dir / "a.txt") + " " + quoted(dir / "c.docx"), false},
        {"spell", "spell --lang de_DE " + quoted(dir / "a.txt"), false},
        {"help", "--help", false},
        {"convert to PDF", "convert " + quoted(dir / "a.txt") + " " + quoted(dir / "d.pdf"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Enchant (spell) keeps its personal word lists under a HOME of the test's own.
        Outcome outcome = run(c.arguments, dir,
                              "LD_DEBUG=files HOME=" + quoted(dir / "home") + " XDG_CONFIG_HOME=" +
                                  quoted(dir / "home" / "config") + " ");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        for (const char* library : {"file=libSDL2", "file=libgtk-3", "file=libGL", "file=libharfbuzz"})
            EXPECT_EQ(outcome.err.find(library) != std::string::npos, c.maps_gui) << library;
    }
    // d.pdf was written by the last case, which is the one that maps the GUI's libraries.
    EXPECT_EQ(read_file(dir / "d.pdf").substr(0, 5), "%PDF-");
}
#endif

// Found by fuzzing: a reference beyond U+10FFFF reached the document as a stray byte;
// dump stopped on the broken document and convert wrote the byte.
TEST(Cli, ReferencesBeyondUnicodeAreReplacementCharacters) {
    ScratchDirectory dir;
    struct Case {
        const char* name;
        std::string html;
        std::string text;
        std::string json;  // the text as dump writes it
    };
    const Case cases[] = {
        {"alone", "&#xAAAAAAAA;", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        {"after a control character", "\x01&#xAAAAAAAA", "\x01\xEF\xBF\xBD", "\"\\u0001\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "in.html", c.html);
        Outcome dump = run("dump " + quoted(dir / "in.html"), dir);
        EXPECT_EQ(dump.status, 0) << dump.err;
        EXPECT_EQ(dump.out, "[{\"text\": " + c.json + ", \"style\": 0}]\n");
        Outcome convert = run("convert " + quoted(dir / "in.html") + " " + quoted(dir / "out.txt"), dir);
        EXPECT_EQ(convert.status, 0) << convert.err;
        EXPECT_EQ(read_file(dir / "out.txt"), c.text);
    }
}

// Each failure gives status 1, prints exactly the message and nothing on standard output, and
// leaves the target "bleibt" unchanged. dump gives the same message for the same input.
TEST(Cli, FailuresPrintTheMessageAndWriteNothing) {
    ScratchDirectory dir;
    write_file(dir / "latin1.txt", "B\xE4r");
    write_file(dir / "table.html", "<table><tr><td>x</td></tr></table>");
    write_file(dir / "ziel.txt", "bleibt");
    std::filesystem::create_directory(dir / "ordner");
    struct Case {
        const char* name;
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"invalid UTF-8", "latin1.txt", "stream did not contain valid UTF-8\n"},
        {"unsupported element", "table.html",
         "HTML-Element <table> wird noch nicht unterstützt.\n"},
        {"missing file", "fehlt.txt", "No such file or directory (os error 2)\n"},
        {"directory", "ordner", "Is a directory (os error 21)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = run("convert " + quoted(dir / c.input) + " " + quoted(dir / "ziel.txt"), dir);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.message);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(read_file(dir / "ziel.txt"), "bleibt");
        outcome = run("dump " + quoted(dir / c.input), dir);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.message);
    }
    Outcome onto_directory =
        run("convert " + quoted(dir / "ziel.txt") + " " + quoted(dir / "ordner"), dir);
    EXPECT_EQ(onto_directory.status, 1);
    EXPECT_EQ(onto_directory.err, "Is a directory (os error 21)\n");
    // Only the four files the test made remain: no partly written output, and no stderr log, which
    // run removes.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"latin1.txt", "ordner", "table.html", "ziel.txt"}));
}

TEST(Cli, DeepNestingIsRefusedQuickly) {
    ScratchDirectory dir;
    std::string html;
    // 100000 nested <div> elements make the document too deep to read, and it is refused with
    // status 1 and a message.
    for (int i = 0; i < 100000; ++i) html += "<div>";
    write_file(dir / "tief.html", html);
    Outcome outcome = run("dump " + quoted(dir / "tief.html"), dir);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Das HTML-Dokument ist zu tief verschachtelt.\n");
}

TEST(Cli, UsageErrorsExitWithTwo) {
    ScratchDirectory dir;
    // Missing or extra operands for convert and dump give status 2, no output and the usage text
    // on standard error.
    for (const char* arguments : {"convert", "convert a", "convert a b c", "dump", "dump a b"}) {
        SCOPED_TRACE(arguments);
        Outcome outcome = run(arguments, dir);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("Aufruf: orvek-editor"), std::string::npos);
    }
}

TEST(Cli, HelpAndVersionPrintAndExitWithZero) {
    ScratchDirectory dir;
    // Without a display as well: neither needs a window.
    for (const char* environment : {LIMITED, NO_DISPLAY}) {
        SCOPED_TRACE(environment);
        Outcome help = run("--help", dir, environment);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.err, "");
        for (const char* form : {"orvek-editor [DATEI …]", "orvek-editor convert EINGABE AUSGABE",
                                 "orvek-editor dump DATEI",
                                 "orvek-editor find [--regex] [--ignore-case] [--replace ERSATZ] MUSTER DATEI",
                                 "orvek-editor replace [--regex] [--ignore-case] MUSTER ERSATZ EINGABE AUSGABE",
                                 "orvek-editor spell [--lang SPRACHE] [--no-suggestions] DATEI",
                                 "orvek-editor --help", "orvek-editor --version"})
            EXPECT_NE(help.out.find(form), std::string::npos) << form << " missing in:\n" << help.out;
        Outcome version = run("--version", dir, environment);
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.err, "");
        EXPECT_EQ(version.out.rfind("Orvek-Editor ", 0), 0u) << version.out;
        EXPECT_EQ(version.out.back(), '\n');
    }
    // Nothing was taken for a file to open or write.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(Cli, UnknownOptionsAndExtraArgumentsAreUsageErrors) {
    ScratchDirectory dir;
    // Unknown options, and extra words after --help, --version or a file, give status 2 and a hint
    // to "orvek-editor --help".
    for (const char* arguments : {"--hilfe", "--help extra", "--version 2", "a.txt --verbose"}) {
        SCOPED_TRACE(arguments);
        Outcome outcome = run(arguments, dir, NO_DISPLAY);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("orvek-editor --help"), std::string::npos) << outcome.err;
    }
}

#ifdef ORVEK_WITH_GUI
// Started without any display the editor says so and ends, instead of running without a
// window; with files named as well, none of them is touched.
TEST(Cli, WithoutADisplayTheEditorDoesNotStart) {
    ScratchDirectory dir;
    write_file(dir / "a.txt", "Text");
    // The display variables are removed in the first environment and set but empty in the second,
    // and the program treats both alike. It is run once with no file and once with a.txt.
    for (const char* environment : {NO_DISPLAY, "timeout 20 env DISPLAY= WAYLAND_DISPLAY= "}) {
        for (std::string files : {std::string(), quoted(dir / "a.txt")}) {
            SCOPED_TRACE(std::string(environment) + files);
            Outcome outcome = run(files, dir, environment);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err, "Keine grafische Oberfläche gefunden (DISPLAY ist nicht gesetzt).\n");
        }
    }
    // a.txt still holds its text.
    EXPECT_EQ(read_file(dir / "a.txt"), "Text");
}
#endif

}  // namespace
}  // namespace orvek
