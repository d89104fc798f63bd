/*
 * Checks the interface scale computed by scale_from_settings from an optional GDK_SCALE value and
 * an optional X resources text, and the lower-level xft_dpi. The table requires that a whole
 * GDK_SCALE above zero overrides Xft.dpi. Otherwise Xft.dpi over 96 is rounded to the nearest
 * quarter, and every expected result lies between 1 and 4. Empty, textual, zero, negative or
 * fractional values fall back to the other source or to 1.
 */
#include "gui/ui_scale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvek::gui {
namespace {

TEST(UiScale, FromGdkScaleAndXftDpi) {
    struct Case {
        const char* name;
        std::optional<std::string> gdk_scale;
        std::optional<std::string> resources;
        float scale;
    };
    // Tab-separated resources with several Xft keys; a dpi of 192 over the base of 96 that the
    // cases imply gives 2.0.
    const std::string gnome_2x = "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n";
    // Worked numbers from the table: 110/96 ≈ 1.146 must become 1.25 and 100/96 ≈ 1.042 must
    // become 1.0, the nearest quarters; 960/96 = 10 is capped at 4, and 72/96 = 0.75 is raised to
    // 1.
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, 1.0f},
        {"resources without a dpi", std::nullopt, "Xft.antialias:\t1\n", 1.0f},
        {"Xft.dpi 96", std::nullopt, "Xft.dpi:\t96\n", 1.0f},
        {"Xft.dpi 192: GNOME at 200 %", std::nullopt, gnome_2x, 2.0f},
        {"Xft.dpi 144", std::nullopt, "Xft.dpi: 144", 1.5f},
        {"Xft.dpi 120, spaces and CR", std::nullopt, "Xft.dpi :  120 \r\n", 1.25f},
        {"Xft.dpi as a decimal", std::nullopt, "Xft.dpi:\t192.0\n", 2.0f},
        {"Xft.dpi 110 rounds to quarters", std::nullopt, "Xft.dpi:\t110\n", 1.25f},
        {"Xft.dpi 100 rounds to 1", std::nullopt, "Xft.dpi:\t100\n", 1.0f},
        {"the last Xft.dpi counts", std::nullopt, "Xft.dpi:\t96\nXft.dpi:\t192\n", 2.0f},
        {"a smaller dpi does not shrink the interface", std::nullopt, "Xft.dpi:\t72\n", 1.0f},
        {"a huge dpi is capped", std::nullopt, "Xft.dpi:\t960\n", 4.0f},
        {"a similar name is not Xft.dpi", std::nullopt, "Xft.dpix:\t192\nMy.Xft.dpi:\t192\n", 1.0f},
        {"a broken dpi", std::nullopt, "Xft.dpi:\tviel\n", 1.0f},
        {"a negative dpi", std::nullopt, "Xft.dpi:\t-192\n", 1.0f},
        {"GDK_SCALE 2 with GNOME's resources", "2", gnome_2x, 2.0f},
        {"GDK_SCALE 2 alone", "2", std::nullopt, 2.0f},
        {"GDK_SCALE wins over Xft.dpi", "1", gnome_2x, 1.0f},
        {"GDK_SCALE 3", "3", "Xft.dpi:\t96\n", 3.0f},
        {"GDK_SCALE not a whole number: Xft.dpi", "1.5", gnome_2x, 2.0f},
        {"GDK_SCALE 0: ignored", "0", std::nullopt, 1.0f},
        {"GDK_SCALE empty: ignored", "", "Xft.dpi:\t144\n", 1.5f},
        {"GDK_SCALE text: ignored", "zwei", std::nullopt, 1.0f},
        {"GDK_SCALE huge: capped", "16", std::nullopt, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The views point into strings owned by cases, which outlive the loop body; an unset
        // optional stays unset instead of becoming an empty view.
        std::optional<std::string_view> gdk, resources;
        if (c.gdk_scale) gdk = *c.gdk_scale;
        if (c.resources) resources = *c.resources;
        EXPECT_FLOAT_EQ(scale_from_settings(gdk, resources), c.scale);
    }
}

// xft_dpi returns the raw dpi unscaled. It finds the key after other resource lines and without a
// trailing line feed, and yields no value for empty text or a dpi of zero.
TEST(UiScale, XftDpiOfResources) {
    EXPECT_EQ(xft_dpi("Xft.dpi:\t192\n"), 192.0f);
    EXPECT_EQ(xft_dpi("*background:\tgrey\nXft.dpi:\t96"), 96.0f);
    EXPECT_EQ(xft_dpi(""), std::nullopt);
    EXPECT_EQ(xft_dpi("Xft.dpi:\t0\n"), std::nullopt);
}

}  // namespace
}  // namespace orvek::gui
