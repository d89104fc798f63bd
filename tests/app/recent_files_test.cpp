// The recent-files list: recording, path comparison and the stored form.
#include "app/recent_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace orvek {
namespace {

namespace fs = std::filesystem;

TEST(RecentFiles, RecordingMovesToTheFrontAndKeepsFifty) {
    std::vector<fs::path> list;
    for (int i = 0; i < 51; ++i) record_recent_path(list, "/d/f" + std::to_string(i));
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front(), "/d/f50");
    EXPECT_EQ(list.back(), "/d/f1") << "the oldest entry went";
    record_recent_path(list, "/d//f10/");
    ASSERT_EQ(list.size(), 50u) << "an equal path is moved, not duplicated";
    EXPECT_EQ(list.front(), "/d/f10");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const fs::path& p) { return same_path(p, "/d/f10"); }), 1);
}

// A name from the command line is recorded as it names the file from any folder: a
// later start elsewhere opens the same file from the list.
TEST(RecentFiles, RecordsAbsoluteNormalPaths) {
    std::string pattern = (fs::temp_directory_path() / "orvek-recent-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "texte" / "tief");
    fs::create_directory_symlink("texte/tief", dir / "kurz");
    const fs::path previous = fs::current_path();
    fs::current_path(dir / "texte");
    struct Case {
        const char* given;
        fs::path recorded;
    };
    const Case cases[] = {
        {"a.txt", dir / "texte" / "a.txt"},
        {"./a.txt", dir / "texte" / "a.txt"},
        {"tief//b.txt", dir / "texte" / "tief" / "b.txt"},
        {"tief/./b.txt/", dir / "texte" / "tief" / "b.txt"},
        {"tief/../a.txt", dir / "texte" / "a.txt"},
        // The link's "..": the folder its target lies in, as opening the file finds it.
        {"../kurz/../c.txt", dir / "texte" / "c.txt"},
        {"../kurz/d.txt", dir / "kurz" / "d.txt"},
        {"/abs//e.txt", "/abs/e.txt"},
    };
    std::vector<fs::path> list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(absolute_path(c.given), c.recorded);
        record_recent_path(list, c.given);
        EXPECT_EQ(list.front(), c.recorded);
    }
    // Recorded twice under two names: one entry.
    EXPECT_EQ(std::count(list.begin(), list.end(), dir / "texte" / "a.txt"), 1);
    fs::current_path(previous);
    fs::remove_all(dir);
}

TEST(RecentFiles, PathsCompareComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/a/b.txt", "/a/b.txt", true},   {"/a//b.txt", "/a/b.txt", true}, {"/a/b/", "/a/b", true},
        {"/a/b.txt", "/a/B.txt", false},  {"a/b", "/a/b", false},          {"/a/./b", "/a/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(same_path(c.a, c.b), c.same);
    }
}

TEST(RecentFiles, StoredFormRoundTripsAndIsCut) {
    std::vector<fs::path> list{"/home/anna/Brief.docx", "/tmp/\"quote\" \\ back\tslash.txt", "/ü/ß€𝄞.html"};
    auto stored = encode_recent_files(list);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, R"(["/home/anna/Brief.docx","/tmp/\"quote\" \\ back\tslash.txt","/ü/ß€𝄞.html"])");
    EXPECT_EQ(decode_recent_files(*stored), list);

    std::string sixty = "[";
    for (int i = 0; i < 60; ++i) sixty += (i ? ",\"/p" : "\"/p") + std::to_string(i) + "\"";
    sixty += "]";
    auto cut = decode_recent_files(sixty);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 50u);
    EXPECT_EQ(cut->front(), "/p0");
    EXPECT_EQ(cut->back(), "/p49");
    EXPECT_EQ(decode_recent_files(" [ \"\\u00fc\\ud834\\udd1e\" ] "), std::vector<fs::path>{"ü𝄞"});
}

TEST(RecentFiles, UnreadableValuesAndUnencodablePaths) {
    for (const char* bad : {"", "[", "[\"a\",]", "{\"a\":1}", "[1]", "[\"a\"] x", "[\"\\ud834\"]", "[\"\\q\"]",
                            "[\"a\nb\"]", "[\"\xff\"]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_recent_files(bad));
    }
    EXPECT_EQ(decode_recent_files("[]"), std::vector<fs::path>{});
    EXPECT_FALSE(encode_recent_files({fs::path("/ok"), fs::path("/bad\xff")}));
}

}  // namespace
}  // namespace orvek
