/*
 * Tests the settings store: the text form made by encode_store and read by decode_store, and
 * KvStore's load, set, remove and flush against throwaway folders, with default_folder checked
 * against XDG_DATA_HOME and HOME. TempFolder gives each test its own folder and deletes it
 * afterwards; EnvGuard puts changed environment variables back. The tests expect a flush to leave
 * only the store file behind, and a failed flush to keep the old file and the unsaved state. They
 * also expect a damaged or unreadable store to load as empty, so that the next flush replaces it.
 */
#include "gui/kv_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvek::gui {
namespace {

namespace fs = std::filesystem;

class TempFolder {
public:
    // mkdtemp fills in the six Xs of the buffer in place and creates the folder, which is why the
    // pattern is a writable std::string and not a literal.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "orvek-kv-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // Owner permissions are set back first so that remove_all can enter the folder; the
        // error_code overloads keep the destructor from throwing.
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads the whole file as raw bytes, so the results can be compared with what encode_store
// produced byte for byte.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The entries hold a tab, CR LF, a backslash followed by n, non-ASCII text, an empty value and an
// empty key. The round trip only holds if the encoder escapes whatever would otherwise read as a
// separator or a line end.
TEST(KvStoreTest, EncodedEntriesReadBackUnchanged) {
    StoreEntries entries{
        {"editor-layout", "(monospace:true,font_size:14.0)"},
        {"recent-files", "[\"/tmp/a b.txt\",\"/home/jörg/Grüße\\\\x.html\"]"},
        {"with\ttab", "line one\nline two\r\n\\n is not a line feed"},
        {"empty", ""},
        {"", "empty key"},
    };
    auto decoded = decode_store(encode_store(entries));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, entries);
}

// One bad line makes decode_store return nothing at all, not the lines before it. An empty file is
// refused because its header is missing.
TEST(KvStoreTest, DamagedTextIsRefusedAsAWhole) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string header = "orvek-editor store 1\n";
    const Case cases[] = {
        {.name = "missing header", .text = "key\tvalue\n"},
        {.name = "cut off in the last line", .text = header + "a\t1\nb\t2"},
        {.name = "line without separator", .text = header + "a\t1\njust text\n"},
        {.name = "unknown escape", .text = header + "a\t\\q\n"},
        {.name = "escape at the end", .text = header + "a\tvalue\\\n"},
        {.name = "invalid UTF-8", .text = header + "a\t\xC3\x28\n"},
        {.name = "raw carriage return", .text = header + "a\tx\ry\n"},
        {.name = "empty file", .text = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode_store(c.text).has_value());
    }
    // A header with no lines after it is a valid store with no entries.
    EXPECT_EQ(decode_store(header), StoreEntries{});
}

TEST(KvStoreTest, FlushWritesAtomicallyAndLoadReadsBack) {
    TempFolder temp;
    // Neither level of this folder exists yet; load must still give an empty, clean store.
    fs::path folder = temp.path() / "data" / "orvek-editor";  // created by the flush
    KvStore store = KvStore::load(folder);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(store.dirty());
    store.set("editor-layout", "(font_size:12.5)");
    store.set("recent-files", "[\"/a/b.txt\"]");
    ASSERT_TRUE(store.dirty());
    ASSERT_TRUE(store.flush().has_value());
    EXPECT_FALSE(store.dirty());

    // Only the store file is left behind: the temporary file was renamed over it.
    std::vector<fs::path> files;
    // Exactly one entry, equal to store.file(), means the file used for writing was renamed and
    // did not stay beside it.
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], store.file());
    EXPECT_EQ(fs::status(store.file()).permissions() & fs::perms::others_read, fs::perms::none);

    KvStore again = KvStore::load(folder);
    EXPECT_EQ(again.get("editor-layout"), "(font_size:12.5)");
    EXPECT_EQ(again.get("recent-files"), "[\"/a/b.txt\"]");
    EXPECT_EQ(again.get("missing"), std::nullopt);

    // Setting the same value again is not a change; a real change replaces the file.
    again.set("editor-layout", "(font_size:12.5)");
    EXPECT_FALSE(again.dirty());
    again.remove("recent-files");
    ASSERT_TRUE(again.flush().has_value());
    EXPECT_EQ(read_file(again.file()), encode_store({{"editor-layout", "(font_size:12.5)"}}));
}

TEST(KvStoreTest, UnreadableOrDamagedStoreCountsAsAbsentAndIsReplaced) {
    TempFolder temp;
    // Cut off in the middle of an entry, as after a crash of a non-atomic writer.
    write_file(temp.path() / KvStore::FILE_NAME, "orvek-editor store 1\neditor-layout\t(mono");
    KvStore store = KvStore::load(temp.path());
    EXPECT_TRUE(store.entries().empty());
    store.set("editor-layout", "(monospace:false)");
    ASSERT_TRUE(store.flush().has_value());
    EXPECT_EQ(KvStore::load(temp.path()).get("editor-layout"), "(monospace:false)");

    // A store that cannot be read at all (here: a folder in its place).
    TempFolder other;
    fs::create_directory(other.path() / KvStore::FILE_NAME);
    EXPECT_TRUE(KvStore::load(other.path()).entries().empty());
}

TEST(KvStoreTest, FailedFlushKeepsOldFileAndStaysDirty) {
    TempFolder temp;
    KvStore store = KvStore::load(temp.path());
    store.set("k", "old");
    ASSERT_TRUE(store.flush().has_value());
    std::string before = read_file(store.file());

    // The store file's name is taken by a folder with content: the rename must fail.
    TempFolder blocked;
    // A file cannot be renamed over a folder that has content, so flush must fail, say
    // "Einstellungen" in its message, stay dirty and delete its temporary file.
    fs::create_directories(blocked.path() / KvStore::FILE_NAME / "inside");
    KvStore refused = KvStore::load(blocked.path());
    refused.set("k", "new");
    auto result = refused.flush();
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("Einstellungen"), std::string::npos) << result.error();
    EXPECT_TRUE(refused.dirty());
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(blocked.path())) {
        if (entry.path().filename() != KvStore::FILE_NAME) ++leftovers;
    }
    EXPECT_EQ(leftovers, 0) << "the temporary file was not removed";
    // The store in the other folder is untouched by the refused flush.
    EXPECT_EQ(read_file(store.file()), before);
}

// Records the variable once at construction; the destructor sets it back or unsets it, so the
// setenv calls below do not reach later tests. name_ keeps the pointer it is given, so that string
// must outlive the guard.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvGuard() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// An absolute XDG_DATA_HOME is used as is, for example /srv/data gives /srv/data/orvek-editor. An
// unset, empty or relative one falls back to HOME/.local/share, and with a relative HOME no folder
// is given at all.
TEST(KvStoreTest, DefaultFolderFollowsXdgDataHomeWithHomeFallback) {
    EnvGuard data_home("XDG_DATA_HOME");
    EnvGuard home("HOME");
    struct Case {
        const char* name;
        const char* data_home;  // nullptr: unset
        const char* home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME set", "/srv/data", "/home/u", fs::path("/srv/data/orvek-editor")},
        {"XDG_DATA_HOME unset", nullptr, "/home/u",
         fs::path("/home/u/.local/share/orvek-editor")},
        {"XDG_DATA_HOME empty", "", "/home/u", fs::path("/home/u/.local/share/orvek-editor")},
        {"XDG_DATA_HOME relative", "data", "/home/u",
         fs::path("/home/u/.local/share/orvek-editor")},
        {"nothing usable", nullptr, "relative/home", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.data_home) {
            ::setenv("XDG_DATA_HOME", c.data_home, 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(KvStore::default_folder(), c.expected);
    }
}

}  // namespace
}  // namespace orvek::gui
