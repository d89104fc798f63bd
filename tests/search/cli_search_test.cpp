// The find and replace tools, run as the real program on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// status stays -1 when the child did not exit normally, for example when a signal ended it,
// because run only unpacks WEXITSTATUS after WIFEXITED.
struct Outcome {  // exit status and captured output of one run
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in binary mode, so the tests compare the exact bytes the program wrote, with no newline
// translation.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own directory under the system temp directory, named from the process id and
// the test name, so separate test processes and separate tests never share input or output files.
class CliSearch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvek-cli-search-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left over from an earlier process that had the same id and test name, so
        // each test starts with an empty directory.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name, const std::string& content) {
        fs::path path = dir_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the program is started on it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs the program with `arguments`, no shell in between.
    Outcome run(std::vector<std::string> arguments) {
        // The program path from ORVEK_EDITOR becomes argv[0], which execv also takes as the file
        // to run.
        arguments.insert(arguments.begin(), ORVEK_EDITOR);
        // Both streams go to files in the test directory; O_TRUNC means a later run overwrites
        // them, so each Outcome holds only its own run's output.
        fs::path out = dir_ / "stdout";
        fs::path err = dir_ / "stderr";
        pid_t child = fork();
        if (child == 0) {
            int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            std::vector<char*> argv;
            // std::string::data gives the non-const char* that execv expects; the strings live
            // until exec replaces the child's image.
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails; _exit leaves without running the forked copy's exit
            // handlers or flushing its stdio buffers, and the parent then reads status 127.
            _exit(127);
        }
        int status = 0;
        // The captured files are read only after the child has ended, so they hold its complete
        // output.
        waitpid(child, &status, 0);
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    fs::path dir_;
};

// Offsets are in bytes: "Grüße" is 7 bytes in UTF-8 because ü and ß take two bytes each, so the
// first match is 0..7, the ", " adds 2, and the second is 9..16.
TEST_F(CliSearch, FindPrintsOneObjectPerMatch) {
    fs::path text = file("t.txt", "Grüße, Grüße!\n");
    Outcome r = run({"find", "Grüße", text});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"start\": 0, \"end\": 7, \"replacement\": \"\"}\n"
              "{\"start\": 9, \"end\": 16, \"replacement\": \"\"}\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliSearch, FindWithOptionsAndTemplates) {
    fs::path text = file("t.txt", "hello world\nHELLO \"x\"");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // The second case's second match starts at 12, the byte count of "hello world\n"; its
    // replacement appears JSON-escaped, with the newline as \n and the quotes as \".
    const std::vector<Case> cases = {
        {"regex template", {"find", "--regex", "--replace", "$2 $1", "(\\w+) (\\w+)", text},
         "{\"start\": 0, \"end\": 11, \"replacement\": \"world hello\"}\n"},
        {"ignoring case, options in any order", {"find", "--ignore-case", "--replace", "a\n\"b\"", "hello", text},
         "{\"start\": 0, \"end\": 5, \"replacement\": \"a\\n\\\"b\\\"\"}\n"
         "{\"start\": 12, \"end\": 17, \"replacement\": \"a\\n\\\"b\\\"\"}\n"},
        {"literal template is not expanded", {"find", "--replace", "$1", "world", text},
         "{\"start\": 6, \"end\": 11, \"replacement\": \"$1\"}\n"},
        {"double dash ends the options", {"find", "--", "--regex", text}, ""},
        {"no match prints nothing", {"find", "absent", text}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST_F(CliSearch, FailuresAndUsageErrors) {
    // Forty 'a' followed by '!' makes the nested quantifier in "(a+)+$" fail only after heavy
    // backtracking, which the costly-pattern case expects to be reported instead of run.
    fs::path text = file("t.txt", std::string(40, 'a') + "!");
    fs::path umlaut = file("u.txt", "äb");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* message;  // part of standard error
    };
    // Status 1 is expected for failures while searching or reading, and status 2 for usage errors.
    const std::vector<Case> cases = {
        {"invalid pattern", {"find", "--regex", "a(", text}, 1, "Ungültiger regulärer Ausdruck"},
        {"single-byte escape in find", {"find", "--regex", "\\C", umlaut}, 1, "Ungültiger regulärer Ausdruck"},
        {"single-byte escape in replace", {"replace", "--regex", "\\C", "_", umlaut, (dir_ / "o.txt").string()},
         1, "Ungültiger regulärer Ausdruck"},
        {"too costly pattern", {"find", "--regex", "(a+)+$", text}, 1, "Das Suchmuster ist zu aufwendig."},
        {"missing file", {"find", "a", (dir_ / "none.txt").string()}, 1,
         "No such file or directory (os error 2)"},
        {"missing word", {"find", "a"}, 2, "Aufruf: orvek-editor find"},
        {"unknown option", {"find", "--whole-word", "a", text}, 2, "Aufruf:"},
        {"replace option without template", {"find", "a", text, "--replace"}, 2, "Aufruf:"},
        {"replace needs four words", {"replace", "a", "b", text}, 2, "Aufruf: orvek-editor replace"},
        {"replace takes no --replace", {"replace", "--replace", "x", "a", "b", text, text}, 2, "Aufruf:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // The message only has to appear somewhere in standard error, not match it whole.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

TEST_F(CliSearch, ReplaceWritesTheReplacedDocument) {
    fs::path in = file("in.txt", "eins zwei\ndrei\n");
    fs::path out = dir_ / "out.txt";
    Outcome r = run({"replace", "--regex", "(\\w+) (\\w+)", "$2-$1", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out), "zwei-eins\ndrei\n");
    EXPECT_EQ(slurp(in), "eins zwei\ndrei\n");
}

TEST_F(CliSearch, ReplaceKeepsEmphasisAsReplaceAllDoes) {
    fs::path in = file("in.html", "<p><b>Haus</b> und <i>Haus</i></p>");
    fs::path out = dir_ / "out.html";
    Outcome r = run({"replace", "Haus", "Heim", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // The written file is read back through the program's own dump command, whose output is
    // searched for the styled spans.
    Outcome dump = run({"dump", out});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // Each replacement takes the style of the first character it replaces.
    EXPECT_NE(dump.out.find("{\"text\": \"Heim\", \"style\": 1}"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("{\"text\": \"Heim\", \"style\": 2}"), std::string::npos) << dump.out;
}

TEST_F(CliSearch, FailedReplaceWritesNothing) {
    fs::path in = file("in.txt", "abc");
    fs::path out = dir_ / "out.txt";
    Outcome r = run({"replace", "--regex", "[", "x", in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Ungültiger regulärer Ausdruck"), std::string::npos) << r.err;
    // An invalid pattern must stop replace before it creates the output file.
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
