#include "search/template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/search.h"

namespace orvek::search {
namespace {

// Expands `tmpl` for the single match of `pattern` in `text`, through the real search.
std::string replacement_for(std::string_view text, std::string_view pattern, std::string_view tmpl) {
    SearchResult result = find(text, {0, text.size()}, pattern, tmpl, Syntax::RegularExpression, LetterCase::Sensitive);
    if (!result) return "<error: " + result.error() + ">";
    if (result->size() != 1) return "<" + std::to_string(result->size()) + " matches>";
    return (*result)[0].replacement;
}

TEST(Template, ExpansionTable) {
    // Groups: 1 = first = "hello", 2 = second = "world", 3 = "x" took no part.
    const char* pattern = "(?<first>\\w+) (?<second>\\w+)(x)?";
    struct Case {
        const char* tmpl;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"$2 $1", "world hello"},
        {"${1}x", "hellox"},
        {"$1x", ""},  // the group named "1x" does not exist
        {"$$", "$"},
        {"$$1", "$1"},
        {"$$$1", "$hello"},
        {"$0", "hello world"},
        {"${0}", "hello world"},
        {"$first-$second", "hello-world"},
        {"${second}s", "worlds"},
        {"$firsts", ""},  // the longest name run is "firsts"
        {"$first_", ""},
        {"$3", ""},       // exists, took no part
        {"[$9]", "[]"},   // does not exist
        {"$99999999999999999999999", ""},
        {"${nope}", ""},
        {"${}", ""},
        {"$", "$"},
        {"a$", "a$"},
        {"$ $-$.", "$ $-$."},
        {"${1", "${1"},  // unclosed brace: the $ stays
        {"$ä", "$ä"},
        {"€$1€", "€hello€"},
        {"$1$2", "helloworld"},
        {"${first}${2}", "helloworld"},
        {"${ first}", ""},
        {"$01", "hello"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        EXPECT_EQ(replacement_for("hello world", pattern, c.tmpl), c.expected);
    }
}

TEST(Template, SwappingWordsOverSeveralMatches) {
    SearchResult result = find("hello world, good day", {0, 21}, "(\\w+) (\\w+)", "$2 $1", Syntax::RegularExpression,
                               LetterCase::Sensitive);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[0], (Match{"world hello", 0, 11}));
    EXPECT_EQ((*result)[1], (Match{"day good", 13, 21}));
}

TEST(Template, DuplicateNameTakesTheGroupThatMatched) {
    EXPECT_EQ(replacement_for("b", "(?J)(?<n>a)|(?<n>b)", "<$n>"), "<b>");
    EXPECT_EQ(replacement_for("a", "(?J)(?<n>a)|(?<n>b)", "<${n}>"), "<a>");
}

TEST(Template, ParseResolvesAgainstGivenGroups) {
    GroupNames groups{.group_count = 2, .names = {{"y", {2}}}};
    ReplacementTemplate tmpl = ReplacementTemplate::parse("<$1|$y|$2|$3>", groups);
    EXPECT_FALSE(tmpl.is_constant());
    std::vector<std::optional<std::string_view>> values = {"all", "one", std::nullopt};
    std::string out;
    tmpl.expand(out, [&](std::size_t n) { return values[n]; });
    EXPECT_EQ(out, "<one|||>");
    EXPECT_TRUE(ReplacementTemplate::parse("$$ $9 ${z}", groups).is_constant());
}

}  // namespace
}  // namespace orvek::search
