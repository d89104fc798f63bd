// Enchant creates and reads the personal word lists under the user's configuration folder,
// which GLib looks up once per process: every spelling test program gets a HOME and
// XDG_CONFIG_HOME of its own before any test runs, so the user's own lists are never
// touched.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace orvek::spell::test {

struct PrivateHome {
    std::filesystem::path root;
    PrivateHome() {
        char pattern[] = "/tmp/orvek-spell-home-XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::unsetenv("ENCHANT_CONFIG_DIR");
    }
    ~PrivateHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// Built before main() runs.
inline const PrivateHome private_home;

}  // namespace orvek::spell::test
