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

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::string& arguments, const ScratchDirectory& dir) {
    std::string err_path = (dir / "stderr.log").string();
    std::string command = std::string(ORVEK_EDITOR) + " " + arguments + " 2>" + err_path;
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

TEST(Cli, ConvertWritesTheTargetFormat) {
    ScratchDirectory dir;
    write_file(dir / "a.html", "<p><i>kursiv</i> &amp; <sup>hoch</sup></p>");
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
    Outcome outcome = run("convert " + quoted(dir / "a.html") + " " + quoted(dir / "a.PDF"), dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(read_file(dir / "a.PDF").substr(0, 5), "%PDF-");
    outcome = run("convert " + quoted(dir / "a.html") + " " + quoted(dir / "fehlt" / "a.pdf"), dir);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(outcome.err.empty());
}
#endif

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
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"latin1.txt", "ordner", "table.html", "ziel.txt"}));
}

TEST(Cli, DeepNestingIsRefusedQuickly) {
    ScratchDirectory dir;
    std::string html;
    for (int i = 0; i < 100000; ++i) html += "<div>";
    write_file(dir / "tief.html", html);
    Outcome outcome = run("dump " + quoted(dir / "tief.html"), dir);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Das HTML-Dokument ist zu tief verschachtelt.\n");
}

TEST(Cli, UsageErrorsExitWithTwo) {
    ScratchDirectory dir;
    for (const char* arguments : {"convert", "convert a", "convert a b c", "dump", "dump a b"}) {
        SCOPED_TRACE(arguments);
        Outcome outcome = run(arguments, dir);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find("Aufruf: orvek-editor"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvek
