// A temporary recovery folder for the tests, removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recovery/snapshot.h"

namespace orvek::recovery::testing {

// The description of a snapshot, for short test tables.
inline SnapshotInfo info_of(std::optional<std::filesystem::path> path, std::optional<Place> place = std::nullopt,
                            bool imported = false, bool latex_source = false) {
    // Sets only the four given fields; every other field keeps SnapshotInfo's default.
    SnapshotInfo info;
    info.path = std::move(path);
    info.place = place;
    info.imported = imported;
    info.latex_source = latex_source;
    return info;
}

class RecoveryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvek-recovery-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so `pattern` then names the created directory.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        // SetUp does not create the recovery folder two levels below `base_`; the code under test
        // must make it.
        folder_ = base_ / "state" / "recovery";
    }
    // Removes the whole temporary tree, whatever the test left in it.
    void TearDown() override { std::filesystem::remove_all(base_); }

    // The names in the recovery folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        // An error code instead of an exception: a missing folder yields an empty list.
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(folder_, error))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    static unsigned mode(const std::filesystem::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Masks off the file type and keeps only the permission, setuid, setgid and sticky bits,
        // so 0600 compares directly; a failed stat leaves the zeroed struct and returns 0.
        return info.st_mode & 07777;
    }

    std::filesystem::path base_;
    std::filesystem::path folder_;
};

}  // namespace orvek::recovery::testing
