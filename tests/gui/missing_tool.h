// A test whose tool or font is missing skips on a developer's machine; in CI
// (CI=true), whose setup installs every one, it fails instead, so that no test is
// hidden by a skip there.
#pragma once

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace orvek::test {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

}  // namespace orvek::test

#define ORVEK_SKIP_UNLESS_CI(message)                                                  \
    do {                                                                               \
        if (::orvek::test::in_ci()) FAIL() << message << " (CI=true: the setup installs it)"; \
        GTEST_SKIP() << message;                                                       \
    } while (0)
