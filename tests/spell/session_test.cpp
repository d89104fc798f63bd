// The program's spelling session: its start language, switching dictionaries, checking
// on and off, and the count that tells windows to check anew.
#include "spell/session.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "private_home.h"

namespace orvek::spell {
namespace {

TEST(SpellSession, StartsWithTheDesktopsLanguageAndCountsEveryChange) {
    (void)test::private_home;
    // The session opens on first use: the desktop language is read then.
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "de_CH.UTF-8", 1);
    // A stored dictionary that is no longer installed: the desktop's language instead.
    EXPECT_EQ(Session::opened(), nullptr);
    Session::set_start("tlh_XX", /*checking=*/true);
    Session& session = Session::program();
    EXPECT_EQ(Session::opened(), &session);
    ASSERT_NE(session.dictionary(), nullptr) << session.problem();
    EXPECT_EQ(session.language(), "de_CH");
    EXPECT_TRUE(session.checking());
    EXPECT_TRUE(session.dictionary()->check("Strasse"));

    std::uint64_t generation = session.generation();
    ASSERT_TRUE(session.choose("de_DE"));
    EXPECT_EQ(session.language(), "de_DE");
    EXPECT_FALSE(session.dictionary()->check("Strasse"));
    EXPECT_GT(session.generation(), generation);

    // A dictionary that is not installed leaves the chosen one.
    generation = session.generation();
    EXPECT_FALSE(session.choose("tlh_XX"));
    EXPECT_EQ(session.language(), "de_DE");
    EXPECT_EQ(session.generation(), generation);

    session.set_checking(false);
    EXPECT_FALSE(session.checking());
    EXPECT_GT(session.generation(), generation);
    session.set_checking(true);

    generation = session.generation();
    session.ignore("Strasse");
    EXPECT_TRUE(session.dictionary()->check("Strasse"));
    EXPECT_GT(session.generation(), generation);
    // Ignored in a dictionary chosen later as well.
    ASSERT_TRUE(session.choose("en_US"));
    EXPECT_TRUE(session.dictionary()->check("Strasse"));

    // Stored settings applied to an open session.
    Session::set_start("en_GB", /*checking=*/false);
    EXPECT_EQ(session.language(), "en_GB");
    EXPECT_FALSE(session.checking());
    session.set_checking(true);

    generation = session.generation();
    ASSERT_TRUE(session.add("Orvekwort"));
    EXPECT_TRUE(session.dictionary()->check("Orvekwort"));
    EXPECT_GT(session.generation(), generation);
}

}  // namespace
}  // namespace orvek::spell
