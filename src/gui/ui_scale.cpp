// Reading the desktop's interface scale from GTK's variable and the X resources.
#include "gui/ui_scale.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace orvek::gui {

namespace {

// Strips spaces and tabs from both ends and a carriage return from the end, so that a resource
// line written with CRLF endings or with a tab after its colon still gives a clean value.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A number that is the whole text; none for anything else.
std::optional<float> number(std::string_view text) {
    text = trimmed(text);
    float value = 0;
    // std::from_chars takes neither leading blanks nor a leading '+', so the text is trimmed
    // first; "+2" is still refused.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "2x"; the isfinite check refuses the "inf" and
    // "nan" that from_chars would otherwise accept.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<float> xft_dpi(std::string_view resources) {
    std::optional<float> dpi;
    while (!resources.empty()) {
        std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        // A last line without a newline leaves end at npos, which empties `resources` and ends the
        // loop after this line.
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        auto value = number(line.substr(colon + 1));
        // A later unusable Xft.dpi line clears an earlier good one, so "Xft.dpi: 192" followed by
        // "Xft.dpi: 0" gives none.
        dpi = value && *value > 0 ? value : std::nullopt; // the last definition counts, as in Xlib
    }
    return dpi;
}

float scale_from_settings(std::optional<std::string_view> gdk_scale, std::optional<std::string_view> x_resources) {
    std::optional<float> factor;
    if (gdk_scale) {
        // GTK takes only whole numbers from 1 on; anything else it ignores, and so do we
        auto value = number(*gdk_scale);
        // "1.5" or "0" is dropped here and the X resources are asked instead.
        if (value && *value >= 1 && *value == std::floor(*value)) factor = value;
    }
    if (!factor && x_resources) {
        if (auto dpi = xft_dpi(*x_resources)) factor = *dpi / 96.0f;
    }
    if (!factor) return 1.0f;
    // Rounds to the nearest quarter: 130 dpi gives 1.354, times 4 is 5.42, rounded 5, so 1.25; 48
    // dpi gives 0.5, which the clamp raises to 1.
    float quarters = std::round(*factor * 4.0f) / 4.0f;
    return std::clamp(quarters, MIN_UI_SCALE, MAX_UI_SCALE);
}

float desktop_scale() {
    // Computed on the first call only; later changes of GDK_SCALE or of the X resources are not
    // seen.
    static const float scale = [] {
        std::optional<std::string_view> gdk;
        if (const char* value = std::getenv("GDK_SCALE")) gdk = value;
        std::optional<std::string> resources;
        if (Display* display = XOpenDisplay(nullptr)) {
            // The resource text is copied into a std::string before XCloseDisplay, which releases
            // the display's data.
            if (const char* text = XResourceManagerString(display)) resources = text;
            XCloseDisplay(display);
        }
        return scale_from_settings(gdk, resources ? std::optional<std::string_view>(*resources) : std::nullopt);
    }();
    return scale;
}

}  // namespace orvek::gui
