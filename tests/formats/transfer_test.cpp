#include "formats/transfer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "formats/html_export.h"
#include "formats_test_support.h"
#include "latex/latex.h"

namespace orvek {
namespace {

using test::make_document;
using test::read_file;
using test::ScratchDirectory;
using test::write_file;

const std::string INVALID = "stream did not contain valid UTF-8";

Document plain(const std::string& text) { return make_document({{text, 0}}); }

// An open_unnamed call for a file system without O_TMPFILE.
int without_unnamed_files(const char*) {
    errno = EOPNOTSUPP;
    return -1;
}

// Whether `name` is ".tmp", six letters or digits, ".orvek": our temporary files.
bool is_our_temporary(const std::string& name) {
    if (name.size() != 16 || name.compare(0, 4, ".tmp") != 0 || name.compare(10, 6, ".orvek") != 0)
        return false;
    for (int i = 4; i < 10; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

TEST(Read, DecodesPlainTextAndHtmlAlike) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"every leading byte-order mark goes", "\xEF\xBB\xBF\xEF\xBB\xBF" "A", "A"},
        {"a byte-order mark inside stays", "A\xEF\xBB\xBF" "B", "A\xEF\xBB\xBF" "B"},
        {"CR LF and lone CR become LF", "a\r\nb\rc\n", "a\nb\nc\n"},
        {"CR CR LF", "a\r\r\nb", "a\n\nb"},
        {"trailing CR", "a\r", "a\n"},
        {"empty file", "", ""},
        {"astral and NBSP", "\xF0\x9F\x98\x80\xC2\xA0", "\xF0\x9F\x98\x80\xC2\xA0"},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "in.txt", c.bytes);
        Result<Document> document = formats::read(dir / "in.txt", Format::PlainText);
        ASSERT_TRUE(document) << document.error();
        EXPECT_EQ(*document, plain(c.text));
    }
}

TEST(Read, EmptyHtmlIsTheEmptyDocument) {
    ScratchDirectory dir;
    write_file(dir / "e.html", "");
    Result<Document> document = formats::read(dir / "e.html", Format::Html);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(*document, Document{});
}

TEST(Read, RefusesWhatIsNotUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"Latin-1 umlaut before a letter", "B\xE4r"},
        {"UTF-16 with byte-order mark", std::string("\xFF\xFEH\0i\0", 6)},
        {"surrogate", "\xED\xA0\x80"},
        {"overlong slash", "\xC0\xAF"},
        {"truncated at the end", "ok\xE2\x82"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
    };
    ScratchDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "in", c.bytes);
        for (Format format : {Format::PlainText, Format::Html}) {
            Result<Document> document = formats::read(dir / "in", format);
            ASSERT_FALSE(document);
            EXPECT_EQ(document.error(), INVALID);
        }
        Result<Document> source = read_latex_source(dir / "in");
        ASSERT_FALSE(source);
        EXPECT_EQ(source.error(), INVALID);
    }
}

TEST(Read, MissingFileAndDirectoryGiveTheSystemMessage) {
    ScratchDirectory dir;
    Result<Document> missing = formats::read(dir / "nichts.txt", Format::PlainText);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), formats::os_error(ENOENT));
    EXPECT_NE(missing.error().find(" (os error 2)"), std::string::npos);

    for (Format format : {Format::PlainText, Format::Html}) {
        Result<Document> directory = formats::read(dir.path(), format);
        ASSERT_FALSE(directory);
        EXPECT_EQ(directory.error(), formats::os_error(EISDIR));
    }
    Result<Document> source = read_latex_source(dir.path());
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error(), formats::os_error(EISDIR));
}

TEST(ReadLatexSource, KeepsTheSourceExactly) {
    ScratchDirectory dir;
    const std::string bytes = "\xEF\xBB\xBF\\textbf{x}\r\n% 100%\r";
    write_file(dir / "a.tex", bytes);
    Result<Document> document = read_latex_source(dir / "a.tex");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(*document, plain(bytes));
    write_file(dir / "e.tex", "");
    EXPECT_EQ(read_latex_source(dir / "e.tex").value(), Document{});
}

const Document STYLED = make_document(
    {{"Fett", BOLD}, {" und\n", 0}, {"hoch", SUPERSCRIPT | ITALIC}, {"\t<&>\xF0\x9F\x98\x80", 0}});

TEST(Write, WritesEachFormatsContent) {
    ScratchDirectory dir;
    ASSERT_TRUE(formats::write(dir / "a.txt", Format::PlainText, STYLED));
    EXPECT_EQ(read_file(dir / "a.txt"), STYLED.text);
    ASSERT_TRUE(formats::write(dir / "a.html", Format::Html, STYLED));
    EXPECT_EQ(read_file(dir / "a.html"), write_html(STYLED));
    ASSERT_TRUE(formats::write(dir / "a.tex", Format::Latex, STYLED));
    EXPECT_EQ(read_file(dir / "a.tex"), latex::write(STYLED));
    // Plain text keeps the text and drops the styles.
    EXPECT_EQ(formats::read(dir / "a.txt", Format::PlainText).value(), plain(STYLED.text.str()));
    EXPECT_EQ(formats::read(dir / "a.html", Format::Html).value(), STYLED);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.html", "a.tex", "a.txt"}));
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Replacing a file keeps its mode, whatever the umask says; a save through a symbolic
// link (relative or absolute, a chain, into another folder) replaces the file the link
// names and leaves the link as it was; a new file, also one a dangling link names, is
// the owner's alone.
TEST(Write, KeepsTheModeAndSavesThroughLinks) {
    struct Case {
        const char* name;
        std::optional<mode_t> existing = {};  // the target's mode before; none: a new file
        std::vector<std::pair<std::string, std::string>> links = {};  // link name, its content
        std::string saved;   // the name the save is given
        std::string target;  // the file that must hold the new content
        mode_t mode;         // the target's mode afterwards
    };
    const Case cases[] = {
        {.name = "group-writable 0664", .existing = 0664, .saved = "ziel", .target = "ziel", .mode = 0664},
        {.name = "executable 0755", .existing = 0755, .saved = "ziel", .target = "ziel", .mode = 0755},
        {.name = "0644", .existing = 0644, .saved = "ziel", .target = "ziel", .mode = 0644},
        {.name = "setgid, group-only 02770", .existing = 02770, .saved = "ziel", .target = "ziel", .mode = 02770},
        {.name = "new file", .saved = "ziel", .target = "ziel", .mode = 0600},
        {.name = "relative link",
         .existing = 0664,
         .links = {{"verweis", "ziel"}},
         .saved = "verweis",
         .target = "ziel",
         .mode = 0664},
        {.name = "chain of links into a subfolder",
         .existing = 0640,
         .links = {{"eins", "zwei"}, {"zwei", "unter/ziel"}},
         .saved = "eins",
         .target = "unter/ziel",
         .mode = 0640},
        {.name = "link back out of a subfolder",
         .existing = 0755,
         .links = {{"unter/verweis", "../ziel"}},
         .saved = "unter/verweis",
         .target = "ziel",
         .mode = 0755},
        {.name = "dangling link", .links = {{"verweis", "ziel"}}, .saved = "verweis", .target = "ziel", .mode = 0600},
    };
    mode_t previous_umask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        std::filesystem::create_directory(dir / "unter");
        if (c.existing) {
            write_file(dir / c.target, "alt");
            ::chmod((dir / c.target).c_str(), *c.existing);
        }
        for (const auto& [link, content] : c.links) std::filesystem::create_symlink(content, dir / link);
        Result<void> written = formats::write(dir / c.saved, Format::PlainText, plain("neu"));
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(read_file(dir / c.target), "neu");
        EXPECT_EQ(mode_of(dir / c.target), c.mode) << std::oct << mode_of(dir / c.target);
        for (const auto& [link, content] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir / link)) << link;
            EXPECT_EQ(std::filesystem::read_symlink(dir / link), content);
        }
        // Nothing left beside the target, in either folder.
        for (const auto& folder : {dir.path(), dir / "unter"})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                EXPECT_FALSE(is_our_temporary(entry.path().filename())) << entry.path();
    }
    ::umask(previous_umask);
}

TEST(Write, LinkLoopFailsAndLeavesNothing) {
    ScratchDirectory dir;
    std::filesystem::create_symlink("b", dir / "a");
    std::filesystem::create_symlink("a", dir / "b");
    Result<void> written = formats::write(dir / "a", Format::PlainText, plain("neu"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), formats::os_error(ELOOP));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "b"}));
}

// A POSIX access ACL as the kernel stores it in system.posix_acl_access: owner rw,
// the named user `uid` r, the owning group r, mask r, others nothing.
std::string access_acl_granting_read_to(uid_t uid) {
    auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &perm, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    constexpr std::uint32_t VERSION = 2, UNDEFINED = 0xFFFFFFFF;
    std::string acl(4, '\0');
    std::memcpy(acl.data(), &VERSION, 4);
    acl += entry(0x01, 6, UNDEFINED);  // user::rw-
    acl += entry(0x02, 4, uid);        // user:uid:r--
    acl += entry(0x04, 4, UNDEFINED);  // group::r--
    acl += entry(0x10, 4, UNDEFINED);  // mask::r--
    acl += entry(0x20, 0, UNDEFINED);  // other::---
    return acl;
}

std::optional<std::string> attribute(const std::filesystem::path& path, const char* name) {
    char value[256];
    ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

// Owner, group, extended attributes and ACL of the replaced file go over to the new one
// where the process may set them (root may set every one of them).
TEST(Write, KeepsOwnerGroupAttributesAndAcl) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ScratchDirectory dir;
    const std::filesystem::path target = dir / "ziel.html";
    write_file(target, "alt");
    ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string acl = access_acl_granting_read_to(nobody->pw_uid + 1);
    if (::setxattr(target.c_str(), "user.herkunft", "Diktat", 6, 0) != 0 ||
        ::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system has no extended attributes or ACLs: " << std::strerror(errno);
    const std::optional<std::string> stored_acl = attribute(target, "system.posix_acl_access");
    ASSERT_TRUE(stored_acl);

    ASSERT_TRUE(formats::write(target, Format::Html, STYLED));
    EXPECT_EQ(read_file(target), write_html(STYLED));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, nobody->pw_gid);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << std::oct << (info.st_mode & 07777);
    EXPECT_EQ(attribute(target, "user.herkunft"), "Diktat");
    EXPECT_EQ(attribute(target, "system.posix_acl_access"), stored_acl);
}

// Another user's file that we may replace (its folder is writable for all) becomes
// ours; its group's rights must not go to our group, nor its set-group-ID bit, and the
// attributes we may set still go over.
TEST(Write, AnotherUsersFileGivesOurGroupOnlyTheRightsOfOthers) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    ScratchDirectory dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::filesystem::path target = dir / "ziel.txt";
    write_file(target, "alt");
    ASSERT_EQ(::chmod(target.c_str(), 02774), 0);  // root's: set-group-ID, group rwx, others r
    bool with_attribute = ::setxattr(target.c_str(), "user.herkunft", "Diktat", 6, 0) == 0;
    Result<void> written;
    {
        test::ActAsUnprivilegedUser user;
        ASSERT_EQ(user.error(), "");
        written = formats::write(target, Format::PlainText, plain("neu"));
    }
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(target), "neu");
    const passwd* nobody = ::getpwnam("nobody");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_mode & 07777, 0744u) << std::oct << (info.st_mode & 07777);
    if (with_attribute) {
        EXPECT_EQ(attribute(target, "user.herkunft"), "Diktat");
    }
}

// A file with several hard links is replaced like any other, so a crash still leaves it
// whole: the saved name holds the new content, the other name the old, complete file.
TEST(Write, HardLinkedFileIsReplacedAndTheOtherNameKeepsTheOldContent) {
    ScratchDirectory dir;
    write_file(dir / "a.txt", "alt");
    ::chmod((dir / "a.txt").c_str(), 0664);
    std::filesystem::create_hard_link(dir / "a.txt", dir / "b.txt");
    ASSERT_TRUE(formats::write(dir / "a.txt", Format::PlainText, plain("neu")));
    EXPECT_EQ(read_file(dir / "a.txt"), "neu");
    EXPECT_EQ(read_file(dir / "b.txt"), "alt");
    EXPECT_EQ(mode_of(dir / "a.txt"), 0664u);
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "a.txt"), 1u);
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "b.txt"), 1u);
}

TEST(Write, RelativePathWithoutParentUsesTheCurrentDirectory) {
    ScratchDirectory dir;
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Result<void> written = formats::write("hier.txt", Format::PlainText, plain("x"));
    std::filesystem::current_path(previous);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(dir / "hier.txt"), "x");
}

TEST(Write, MissingDirectoryNamesTheTemporaryFile) {
    ScratchDirectory dir;
    Result<void> written = formats::write(dir / "fehlt" / "a.txt", Format::PlainText, plain("x"));
    ASSERT_FALSE(written);
    const std::string prefix = formats::os_error(ENOENT) + " at path \"" + (dir / "fehlt").string() + "/.tmp";
    const std::string suffix = ".orvek\"";
    EXPECT_EQ(written.error().substr(0, prefix.size()), prefix);
    ASSERT_EQ(written.error().size(), prefix.size() + 6 + suffix.size()) << written.error();
    EXPECT_EQ(written.error().substr(prefix.size() + 6), suffix);
    for (char c : written.error().substr(prefix.size(), 6)) EXPECT_TRUE(std::isalnum(c)) << c;
}

// The write runs as an unprivileged user (as "nobody" when the test runs as root).
TEST(Write, ReadOnlyDirectoryLosesNothing) {
    ScratchDirectory dir;
    write_file(dir / "a.txt", "alt");
    ::chmod(dir.path().c_str(), 0555);
    Result<void> written;
    {
        test::ActAsUnprivilegedUser user;
        ASSERT_EQ(user.error(), "");
        written = formats::write(dir / "a.txt", Format::PlainText, plain("neu"));
    }
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find(" (os error 13) at path \""), std::string::npos) << written.error();
    EXPECT_EQ(read_file(dir / "a.txt"), "alt");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.txt"});
}

TEST(Write, OntoADirectoryLosesNothing) {
    ScratchDirectory dir;
    std::filesystem::create_directory(dir / "ziel.txt");
    write_file(dir / "ziel.txt" / "drin", "bleibt");
    Result<void> written = formats::write(dir / "ziel.txt", Format::PlainText, plain("neu"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), formats::os_error(EISDIR));
    EXPECT_EQ(read_file(dir / "ziel.txt" / "drin"), "bleibt");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"ziel.txt"});
}

// Each step after the temporary file exists fails in turn; the target stays
// byte-identical and no temporary file is left.
TEST(Write, FailingStepLeavesTargetAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::function<void(formats::WriteCalls&)> break_step;
        std::string message;
    };
    const Case cases[] = {
        {"write fails at once",
         [](formats::WriteCalls& calls) {
             calls.write = [](int, const void*, std::size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         },
         "Auf dem Datentr\u00e4ger ist nicht genug Platz frei. Die Datei wurde nicht gespeichert; "
         "die vorhandene Datei ist unver\u00e4ndert. (os error 28)"},
        {"write fails midway",
         [](formats::WriteCalls& calls) {
             auto written = std::make_shared<std::size_t>(0);
             calls.write = [written](int fd, const void* data, std::size_t size) -> ssize_t {
                 if (*written >= 10) {
                     errno = EIO;
                     return -1;
                 }
                 std::size_t part = std::min<std::size_t>(size, 10);
                 *written += part;
                 return ::write(fd, data, part);
             };
         },
         formats::os_error(EIO)},
        {"write makes no progress",
         [](formats::WriteCalls& calls) {
             calls.write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
         },
         "failed to write whole buffer"},
        {"sync fails",
         [](formats::WriteCalls& calls) {
             calls.sync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         formats::os_error(EIO)},
        {"rename fails",
         [](formats::WriteCalls& calls) {
             calls.rename = [](const char*, const char*) {
                 errno = EXDEV;
                 return -1;
             };
         },
         formats::os_error(EXDEV)},
    };
    const Document big = plain(std::string(100000, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of making the temporary file: unnamed, and named where the file
        // system has no unnamed files.
        for (bool unnamed : {true, false}) {
            SCOPED_TRACE(unnamed ? "unnamed" : "named");
            for (Format format : {Format::PlainText, Format::Html, Format::Latex, Format::Word}) {
                SCOPED_TRACE(static_cast<int>(format));
                ScratchDirectory dir;
                write_file(dir / "ziel", "alter Inhalt\n");
                formats::WriteCalls calls;
                if (!unnamed) calls.open_unnamed = without_unnamed_files;
                c.break_step(calls);
                Result<void> written = formats::write(dir / "ziel", format, big, calls);
                ASSERT_FALSE(written);
                EXPECT_EQ(written.error(), c.message);
                EXPECT_EQ(read_file(dir / "ziel"), "alter Inhalt\n");
                EXPECT_EQ(dir.entries(), std::vector<std::string>{"ziel"});
            }
        }
    }
}

TEST(Write, ConcurrentSavesEachUseTheirOwnTemporaryFile) {
    ScratchDirectory dir;
    std::vector<std::thread> threads;
    std::vector<Result<void>> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            results[i] = formats::write(dir / "a.txt", Format::PlainText,
                                        plain(std::string(50000, static_cast<char>('a' + i))));
        });
    for (std::thread& thread : threads) thread.join();
    for (const Result<void>& result : results) EXPECT_TRUE(result);
    std::string content = read_file(dir / "a.txt");
    ASSERT_EQ(content.size(), 50000u);
    EXPECT_EQ(content, std::string(50000, content[0]));  // one whole save won
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.txt"});
}

// Until its content is complete and synced the temporary file has no name, so a
// killed save leaves nothing; without unnamed files it is named from the start.
TEST(Write, TemporaryFileIsNamedOnlyWhenComplete) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        ScratchDirectory dir;
        write_file(dir / "ziel", "alt");
        std::vector<std::string> while_writing;
        std::vector<std::string> before_rename;
        formats::WriteCalls calls;
        if (!unnamed) calls.open_unnamed = without_unnamed_files;
        calls.write = [&](int fd, const void* data, std::size_t size) {
            while_writing = dir.entries();
            return ::write(fd, data, size);
        };
        calls.rename = [&](const char* from, const char* to) {
            before_rename = dir.entries();
            return ::rename(from, to);
        };
        ASSERT_TRUE(formats::write(dir / "ziel", Format::PlainText, plain("neu"), calls));
        EXPECT_EQ(read_file(dir / "ziel"), "neu");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"ziel"});
        ASSERT_EQ(before_rename.size(), 2u);
        EXPECT_TRUE(is_our_temporary(before_rename[0])) << before_rename[0];
        EXPECT_EQ(before_rename[1], "ziel");
        EXPECT_EQ(while_writing, unnamed ? std::vector<std::string>{"ziel"} : before_rename);
    }
}

// A save removes the temporary files that killed saves left beside it, and nothing
// else: not a running save's (locked), not other programs' names, no directory, no link.
TEST(Write, RemovesTemporaryFilesOfKilledSavesOnly) {
    ScratchDirectory dir;
    write_file(dir / ".tmpAbc123.orvek", "tot");
    write_file(dir / ".tmpZZZZZ9.orvek", "tot");
    write_file(dir / ".tmpLocked.orvek", "l\xC3\xA4uft");
    int running = ::open((dir / ".tmpLocked.orvek").c_str(), O_RDONLY);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    const std::vector<std::string> foreign = {
        ".tmpAbc123",          // without our ending
        ".tmpAbc12.orvek",     // five random characters
        ".tmpAbc1234.orvek",   // seven
        ".tmpAb-123.orvek",    // not a letter or digit
        "tmpAbc123.orvek",     // not hidden
        ".tmpAbc123.orvek~",   // a backup of one
    };
    for (const std::string& name : foreign) write_file(dir / name, "fremd");
    std::filesystem::create_directory(dir / ".tmpVerzei.orvek");
    std::filesystem::create_symlink(dir / "ziel", dir / ".tmpLink00.orvek");

    ASSERT_TRUE(formats::write(dir / "ziel", Format::PlainText, plain("neu")));
    ::close(running);

    std::vector<std::string> expected = foreign;
    expected.insert(expected.end(), {".tmpLink00.orvek", ".tmpLocked.orvek", ".tmpVerzei.orvek", "ziel"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_EQ(read_file(dir / ".tmpLocked.orvek"), "l\xC3\xA4uft");
    EXPECT_EQ(read_file(dir / "ziel"), "neu");
    // Once its save has ended, the next save removes it too.
    ASSERT_TRUE(formats::write(dir / "ziel", Format::PlainText, plain("neuer")));
    EXPECT_FALSE(std::filesystem::exists(dir / ".tmpLocked.orvek"));
}

// Runs `body` in a child process and returns the text it returned, or how it ended.
std::string in_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out = body();
        for (std::size_t done = 0; done < out.size();) {
            ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with status " + std::to_string(status);
    return out;
}

// What is not a regular file may never end (/dev/zero) or never answer (a FIFO nobody
// writes): every reader refuses it at once, without waiting for a writer.
TEST(Read, RefusesWhatIsNotARegularFile) {
    ScratchDirectory dir;
    const std::filesystem::path fifo = dir / "leitung";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string NOT_REGULAR = "Die Datei ist keine gewöhnliche Datei.";
    const std::string WORD_NOT_REGULAR = "Die Word-Datei ist keine gewöhnliche Datei.";
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::optional<Format> format;  // none: read as LaTeX source
        std::string message;
    };
    const Case cases[] = {
        {"device as plain text", "/dev/zero", Format::PlainText, NOT_REGULAR},
        {"device as HTML", "/dev/zero", Format::Html, NOT_REGULAR},
        {"device as LaTeX source", "/dev/zero", std::nullopt, NOT_REGULAR},
        {"device as Word", "/dev/zero", Format::Word, WORD_NOT_REGULAR},
        {"FIFO as plain text", fifo, Format::PlainText, NOT_REGULAR},
        {"FIFO as HTML", fifo, Format::Html, NOT_REGULAR},
        {"FIFO as LaTeX source", fifo, std::nullopt, NOT_REGULAR},
        {"FIFO as Word", fifo, Format::Word, WORD_NOT_REGULAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Document> read = c.format ? formats::read(c.path, *c.format) : read_latex_source(c.path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.message);
    }
}

// A regular file larger than the memory the process may take is a message, not an
// abort. The child's address space is limited; the file is sparse, so it costs no disk.
// AddressSanitizer's allocator stops the process on a failed allocation instead of
// throwing, so this runs in the ordinary build only.
TEST(Read, FileLargerThanMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not throw std::bad_alloc";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator does not throw std::bad_alloc";
#endif
#endif
    ScratchDirectory dir;
    for (Format format : {Format::PlainText, Format::Html}) {
        SCOPED_TRACE(std::string(format.name()));
        const std::filesystem::path big = dir / (std::string("gross.") + std::string(format.extension()));
        {
            std::ofstream create(big);
        }
        std::filesystem::resize_file(big, std::uintmax_t{4} << 30);
        std::string report = in_child([&]() -> std::string {
            // What the process has mapped already, plus room for the reader's small needs.
            std::size_t pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            if (pages == 0) return "no size";
            rlim_t bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                           (rlim_t{256} << 20);
            rlimit limit{bytes, bytes};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) return "no limit";
            Result<Document> read = formats::read(big, format);
            return read ? std::string("read") : read.error();
        });
        EXPECT_EQ(report, "Nicht genug Speicher, um die Datei zu lesen. Die Datei ist zu groß für "
                          "diesen Rechner.");
    }
}

// A megabyte of letters that deflate cannot shrink much, so a Word package is large too.
Document incompressible() {
    std::string text;
    std::uint32_t state = 12345;
    for (int i = 0; i < (1 << 20); ++i) {
        state = state * 1103515245u + 12345u;
        text += static_cast<char>('a' + (state >> 16) % 26);
    }
    return plain(text);
}

// What a save in the child reports: its message, whether the target kept its old
// bytes, and the directory's entries.
std::string save_and_report(const std::filesystem::path& dir, Format format) {
    Result<void> written = formats::write(dir / "ziel", format, incompressible());
    std::string out = written ? std::string("saved") : written.error();
    out += read_file(dir / "ziel") == "alter Inhalt" ? "|unchanged|" : "|changed|";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) out += entry.path().filename().string() + ";";
    return out;
}

const std::string DISK_FULL =
    "Auf dem Datentr\u00e4ger ist nicht genug Platz frei. Die Datei wurde nicht gespeichert; "
    "die vorhandene Datei ist unver\u00e4ndert. (os error 28)|unchanged|ziel;";
const std::string TOO_LARGE =
    "Die Datei ist gr\u00f6\u00dfer, als hier gespeichert werden darf. Die Datei wurde nicht "
    "gespeichert; die vorhandene Datei ist unver\u00e4ndert. (os error 27)|unchanged|ziel;";

// A full file system: a 256 KiB tmpfs mounted in a mount namespace of the child's own
// (root only; skipped where the system does not allow it).
TEST(Write, FullDiskKeepsTheTargetAndSaysSoInGerman) {
    for (Format format : {Format::PlainText, Format::Html, Format::Word}) {
        SCOPED_TRACE(static_cast<int>(format));
        ScratchDirectory dir;
        std::string report = in_child([&]() -> std::string {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=256k") != 0)
                return "no mount";
            write_file(dir / "ziel", "alter Inhalt");
            return save_and_report(dir.path(), format);
        });
        if (report == "no mount") GTEST_SKIP() << "cannot mount a small tmpfs here";
        EXPECT_EQ(report, DISK_FULL);
    }
}

// A file size limit (RLIMIT_FSIZE, SIGXFSZ ignored) stops the write the same way.
TEST(Write, FileSizeLimitKeepsTheTargetAndSaysSoInGerman) {
    for (Format format : {Format::PlainText, Format::Html, Format::Word}) {
        SCOPED_TRACE(static_cast<int>(format));
        ScratchDirectory dir;
        write_file(dir / "ziel", "alter Inhalt");
        std::string report = in_child([&]() -> std::string {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{64 * 1024, 64 * 1024};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no limit";
            return save_and_report(dir.path(), format);
        });
        EXPECT_EQ(report, TOO_LARGE);
    }
}

// Word goes through the Word converter: an empty file is no archive, and a written
// package reads back.
TEST(WordDispatch, ReadsAndWritesThroughTheWordConverter) {
    ScratchDirectory dir;
    write_file(dir / "leer.docx", "");
    Result<Document> empty = formats::read(dir / "leer.docx", Format::Word);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Die Word-Datei ist kein lesbares ZIP-Archiv: Not a zip archive");
    ASSERT_TRUE(formats::write(dir / "a.docx", Format::Word, STYLED));
    Result<Document> back = formats::read(dir / "a.docx", Format::Word);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, STYLED);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.docx", "leer.docx"}));
}

}  // namespace
}  // namespace orvek
