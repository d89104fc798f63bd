// The gap buffer under the document: every operation agrees with std::string, and the
// gap moves only where an edit or the joined view needs it.
#include "document/gap_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "document/style.h"

namespace orvek {
namespace {

TEST(GapBuffer, RandomEditsAgreeWithAString) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        GapText gap;
        std::string plain;
        for (int step = 0; step < 400; ++step) {
            std::size_t at = rng() % (plain.size() + 1);
            switch (rng() % 6) {
                case 0:
                case 1: {
                    // Mostly short insertions, now and then one larger than any gap.
                    std::string piece(rng() % 50 == 0 ? 9000 : rng() % 7, static_cast<char>('a' + rng() % 26));
                    gap.insert(at, piece);
                    plain.insert(at, piece);
                    break;
                }
                case 2: {
                    std::size_t n = rng() % 9;
                    gap.erase(at, n);
                    plain.erase(at, n);
                    break;
                }
                case 3: {
                    std::size_t n = rng() % 80;
                    ASSERT_EQ(gap.substr(at, n), plain.substr(at, n));
                    std::string scratch;
                    ASSERT_EQ(gap.piece(at, n, scratch), plain.substr(at, n));
                    SplitText split = gap.split();
                    ASSERT_EQ(split.substr(at, n), plain.substr(at, n));
                    std::size_t lf = plain.find('q', at);
                    ASSERT_EQ(split.find('q', at), lf);
                    break;
                }
                case 4:
                    if (rng() % 8 == 0) {
                        ASSERT_EQ(gap.view(), plain);
                    }
                    break;
                default: {
                    GapText copy = gap;
                    ASSERT_TRUE(copy == gap);
                    ASSERT_TRUE(copy == plain);
                }
            }
            ASSERT_EQ(gap.size(), plain.size());
            for (std::size_t k = 0; k < plain.size(); k += 1 + rng() % 40) ASSERT_EQ(gap[k], plain[k]) << k;
        }
        EXPECT_EQ(gap, plain);
    }
}

TEST(GapBuffer, EditsAtOnePlaceMoveNothingButTheFirstTime) {
    GapText text(std::string(1 << 20, 'a'));
    const std::size_t middle = text.size() / 2;
    text.insert(middle, "x");  // the gap opens here: one move of what follows
    std::size_t after_first = text.moved();
    for (int i = 1; i < 1000; ++i) text.insert(middle + static_cast<std::size_t>(i), "x");
    for (int i = 0; i < 500; ++i) text.erase(middle + 999 - static_cast<std::size_t>(i), 1);  // Backspace
    EXPECT_EQ(text.moved(), after_first);
    EXPECT_EQ(text.substr(middle - 1, 502), "a" + std::string(500, 'x') + "a");
    // Reading by parts moves nothing either; the joined view moves the rest once.
    EXPECT_EQ(text.split().size(), text.size());
    (void)text.view();
    std::size_t joined = text.moved();
    EXPECT_GT(joined, after_first);
    (void)text.view();
    EXPECT_EQ(text.moved(), joined);
}

// Room made once for a series of growing edits from one place on: none of them
// reallocates, and the content is that of the same edits on a string.
TEST(GapBuffer, RoomMadeOnceForASeriesOfEdits) {
    std::string plain(1 << 16, 'a');
    GapText text(plain);
    text.make_room(100, 3000);
    const char* storage = text.storage();
    for (std::size_t i = 0; i < 1000; ++i) {
        const std::size_t at = 100 + 60 * i;
        text.replace(at, 1, "bcde");
        plain.replace(at, 1, "bcde");
    }
    EXPECT_EQ(text.storage(), storage);
    EXPECT_EQ(text, plain);
}

TEST(GapBuffer, StyleListsTakeTheVectorForms) {
    GapList<Style> styles{1, 2, 3};
    styles.insert(styles.begin() + 1, 2, Style{9});
    EXPECT_EQ(styles, (std::vector<Style>{1, 9, 9, 2, 3}));
    styles.erase(std::size_t{0}, 2);
    EXPECT_EQ(styles, (std::vector<Style>{9, 2, 3}));
    styles.insert(3, 1, Style{4});
    EXPECT_EQ(styles.to_vector(1, 2), (std::vector<Style>{2, 3}));
    EXPECT_EQ(styles.back(), Style{4});
}

}  // namespace
}  // namespace orvek
