// The desktop's interface scale: how many screen pixels one point of the interface takes
// (2 on a screen that GNOME runs at 200 %). Menus, text, windows and the layout's point
// sizes are all measured in points; the frame turns them into pixels with this factor,
// and fonts are rasterised at the scaled size.
#pragma once

#include <optional>
#include <string_view>

namespace orvek::gui {

// The smallest and largest factor used; a setting outside is brought to the nearer one.
inline constexpr float MIN_UI_SCALE = 1.0f;
inline constexpr float MAX_UI_SCALE = 4.0f;

// The factor the desktop asks for, from the value of GDK_SCALE (GTK's window scale, a
// whole number; it wins, so that the editor matches its own GTK dialogs) or else from
// the X resources (the text of the RESOURCE_MANAGER property: "Xft.dpi: 192" is 192 / 96
// = 2). Rounded to quarters and kept within MIN_UI_SCALE and MAX_UI_SCALE; 1 when neither
// gives a usable value.
float scale_from_settings(std::optional<std::string_view> gdk_scale, std::optional<std::string_view> x_resources);

// The Xft.dpi value of X resources in the RESOURCE_MANAGER form ("name:\tvalue" lines);
// none when it is missing or not a positive number.
std::optional<float> xft_dpi(std::string_view x_resources);

// The factor of this desktop: GDK_SCALE from the environment, Xft.dpi from the X server
// named by DISPLAY. Read once; 1 without a display.
float desktop_scale();

}  // namespace orvek::gui
