/*
 * Checks the text form of Layout in both directions. to_stored writes all seven fields in one
 * fixed order as a parenthesised record, with floats in the shortest form that reads back to the
 * same value. read_stored returns the Layout or an error, and parse_stored gives the full default
 * Layout in every case where read_stored fails here. Reading tolerates a record name, white space,
 * any field order, a trailing comma and unknown fields, but each malformed case tested rejects the
 * whole record and keeps no field.
 */
#include "layout/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace orvek {
namespace {

// The exact text of a default Layout; the read tests also feed it back to check that the defaults
// return unchanged.
constexpr const char* DEFAULT_TEXT =
    "(monospace:true,font_size:14.0,line_height:20.0,alignment:Min,show_invisible:false,"
    "show_line_numbers:true,show_column_numbers:false)";

TEST(Layout, DefaultsAndTheirStoredForm) {
    Layout layout;
    EXPECT_TRUE(layout.monospace);
    EXPECT_EQ(layout.font_size, 14.0f);
    EXPECT_EQ(layout.line_height, 20.0f);
    EXPECT_EQ(layout.alignment, Alignment::Min);
    EXPECT_FALSE(layout.show_invisible);
    EXPECT_TRUE(layout.show_line_numbers);
    EXPECT_FALSE(layout.show_column_numbers);
    EXPECT_EQ(to_stored(layout), DEFAULT_TEXT);
}

TEST(Layout, StoresEveryFieldInOrder) {
    Layout layout{.monospace = false,
                  .font_size = 12.5f,
                  .line_height = 33.0f,
                  .alignment = Alignment::Center,
                  .show_invisible = true,
                  .show_line_numbers = false,
                  .show_column_numbers = true};
    EXPECT_EQ(to_stored(layout),
              "(monospace:false,font_size:12.5,line_height:33.0,alignment:Center,show_invisible:true,"
              "show_line_numbers:false,show_column_numbers:true)");
    layout.alignment = Alignment::Max;
    EXPECT_NE(to_stored(layout).find(",alignment:Max,"), std::string::npos);
}

// Every float is written with a fractional part, even 1e20, which is written without an exponent.
// 1/3 needs eight significant digits, 0.33333334, to read back as the same float.
TEST(Layout, FloatsInTheShortestFormThatReadsBack) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {14.0f, "14.0"}, {12.5f, "12.5"}, {0.1f, "0.1"},           {8.0f, "8.0"},
        {47.9f, "47.9"}, {0.0f, "0.0"},   {-3.0f, "-3.0"},         {1e20f, "100000000000000000000.0"},
        {1.0f / 3.0f, "0.33333334"},      {16777216.0f, "16777216.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Layout layout;
        layout.font_size = c.value;
        std::string stored = to_stored(layout);
        EXPECT_NE(stored.find(std::string("font_size:") + c.text + ","), std::string::npos) << stored;
        EXPECT_EQ(parse_stored(stored).font_size, c.value);
    }
}

TEST(Layout, EveryFloatRoundTrips) {
    // A fixed seed makes the 20000 bit patterns the same on every run. Patterns that decode to
    // infinity or NaN are skipped, and every other float drawn must read back equal.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t pattern = bits(rng);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value)) continue;
        Layout layout;
        layout.line_height = value;
        auto read = read_stored(to_stored(layout));
        ASSERT_TRUE(read) << to_stored(layout) << ": " << read.error();
        ASSERT_EQ(read->line_height, value) << to_stored(layout);
    }
}

TEST(Layout, ReadsLeniently) {
    Layout centred;
    centred.alignment = Alignment::Center;
    Layout small;
    small.font_size = 12.5f;
    // Positional order matches the stored order: monospace, font_size, line_height, alignment,
    // show_invisible, show_line_numbers, show_column_numbers.
    Layout all_changed{false, 9.0f, 30.0f, Alignment::Max, true, false, true};
    // In the unknown-fields case, strings with escaped quotes and commas, lists, maps, chars, None
    // and unit are each skipped whole, and only font_size is kept.
    struct Case {
        const char* name;
        const char* text;
        Layout expected;
    } cases[] = {
        {"one field", "(font_size:12.5)", small},
        {"record name", "Layout(alignment:Center)", centred},
        {"record name and white space", " \n Layout ( alignment : Center ) \n", centred},
        {"empty record", "()", Layout{}},
        {"trailing comma", "(font_size:12.5,)", small},
        {"integer for a float", "(font_size:12.5,line_height:20)", small},
        {"exponent", "(font_size:1.25e1)", small},
        {"any order",
         "(show_column_numbers:true,show_line_numbers:false,show_invisible:true,alignment:Max,"
         "line_height:30.0,font_size:9.0,monospace:false)",
         all_changed},
        {"unknown fields skipped",
         "(zoom:2.5,theme:Dark,font_size:12.5,name:\"a, \\\"b)\",tags:[1,2,(x:1)],map:{\"k\":Some(3)},"
         "ch:'x',nothing:None,unit:())",
         small},
        {"the stored defaults", DEFAULT_TEXT, Layout{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_stored(c.text);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, c.expected);
    }
}

// Most cases hold a valid font_size next to the fault, and still nothing is kept: an unknown
// alignment name, a duplicate field or a value out of float range such as 1e99 rejects the whole
// text.
TEST(Layout, UnusableTextGivesTheFullDefaultRecord) {
    const char* cases[] = {
        "(font_size:12.5,alignment:Middle)",
        "(font_size:12.5",
        "font_size:12.5)",
        "",
        "   ",
        "Settings(font_size:12.5)",
        "(font_size:true)",
        "(monospace:1)",
        "(monospace:False)",
        "(font_size:\"12.5\")",
        "(font_size:12.5 line_height:20.0)",
        "(font_size:12.5,,)",
        "(font_size:12.5)x",
        "(font_size:12.5)(font_size:12.5)",
        "(font_size:)",
        "(font_size:1e99)",
        "(font_size:inf)",
        "(font_size:NaN)",
        "(font_size:12.5.5)",
        "(font_size:12.5,font_size:13.0)",
        "(alignment:Center())",
        "(zoom:[1,2,font_size:12.5)",
        "(zoom:\"open,font_size:12.5)",
        "(zoom:@,font_size:12.5)",
        "(\"font_size\":12.5)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_stored(text));
        EXPECT_EQ(parse_stored(text), Layout{});
    }
}

TEST(Layout, DeeplyNestedUnknownValuesAreRefusedWithoutRecursingForever) {
    // Brackets nested 100000 deep must give a refusal that returns, while ten levels are skipped
    // like any other unknown value.
    std::string text = "(zoom:" + std::string(100000, '[') + std::string(100000, ']') + ",font_size:12.5)";
    EXPECT_FALSE(read_stored(text));
    std::string shallow = "(zoom:" + std::string(10, '[') + std::string(10, ']') + ",font_size:12.5)";
    EXPECT_EQ(parse_stored(shallow).font_size, 12.5f);
}

TEST(Layout, StoredFormRoundTrips) {
    Layout layout{false, 10.5f, 44.25f, Alignment::Max, true, false, true};
    EXPECT_EQ(parse_stored(to_stored(layout)), layout);
}

}  // namespace
}  // namespace orvek
