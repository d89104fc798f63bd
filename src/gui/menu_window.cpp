// Submenus in native windows of their own: their size, place and drawing.
#include "gui/menu_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/window_placement.h"

namespace orvek::gui {

namespace {

// The same padding, rows and mark column as ImGui's own menus.
struct MenuMetrics {
    ImVec2 padding;
    float row = 0;      // height of a title row
    float spacing = 0;  // between rows
    float mark = 0;     // the column right of the titles that ImGui's menus keep
};

MenuMetrics metrics() {
    const ImGuiStyle& style = ImGui::GetStyle();
    MenuMetrics m;
    m.padding = style.WindowPadding;
    m.row = ImGui::GetFontSize();
    m.spacing = style.ItemSpacing.y;
    m.mark = style.ItemSpacing.x + std::floor(ImGui::GetFontSize() * 1.20f);
    return m;
}

// Points to screen pixels and back.
int pixels(float points, float scale) { return static_cast<int>(std::lround(points * scale)); }
WindowRect to_screen(const MenuBarView::Rect& r, const WindowRect& window, float scale) {
    return {window.x + pixels(r.min.x, scale), window.y + pixels(r.min.y, scale),
            pixels(r.max.x - r.min.x, scale), pixels(r.max.y - r.min.y, scale)};
}

}  // namespace

bool fits_native_window(const Menu& menu) {
    return std::all_of(menu.items.begin(), menu.items.end(), [](const MenuItem& item) {
        return item.separator || (!item.view && !item.submenu && item.key_equivalent.empty());
    });
}

Point native_menu_size(const Menu& menu) {
    const MenuMetrics m = metrics();
    float width = 0, height = 0;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        if (i > 0) height += m.spacing;
        if (item.separator) {
            height += 1;
            continue;
        }
        height += m.row;
        width = std::max(width, ImGui::CalcTextSize(item.title.c_str(), nullptr, true).x);
    }
    // One point more than the titles: their widths are not whole points.
    return {std::ceil(width + m.mark + 2 * m.padding.x + 1), std::ceil(height + 2 * m.padding.y)};
}

ViewportId menu_window_id(ViewportId owner) {
    // A bijection of the owner's identifier, distinct from every editor window's.
    return viewport_id_for(owner ^ 0x6d656e7577696eull);
}

void show_menu_window(Frame& frame, ViewportId owner, MenuBar& bar, MenuBarView& view) {
    const std::optional<WindowRect> area = frame.work_area(owner);
    const std::optional<WindowRect> window = frame.viewport_rect(owner);
    view.native_submenus_ = area.has_value() && window.has_value();
    if (!view.native_) return;
    std::shared_ptr<Menu> menu = view.native_->menu.lock();
    if (!menu || !view.native_submenus_) {
        view.native_.reset();
        return;
    }
    MenuBarView::NativeSubmenu& native = *view.native_;
    const float scale = frame.ui_scale();
    const ImGuiStyle defaults;  // every window keeps ImGui's sizes (the owner's style)
    int width = pixels(native.size.x, scale);
    int height = pixels(native.size.y, scale);
    // Taller than the screen: it scrolls, beside a scroll bar.
    const bool scrolls = height > area->height;
    if (scrolls) width += pixels(defaults.ScrollbarSize, scale);
    WindowRect place = submenu_beside(to_screen(native.parent, *window, scale), to_screen(native.item, *window, scale),
                                      width, height, *area, pixels(defaults.ItemInnerSpacing.x, scale),
                                      pixels(defaults.WindowPadding.y, scale));
    native.placed = MenuBarView::Rect{
        {static_cast<float>(place.x - window->x) / scale, static_cast<float>(place.y - window->y) / scale},
        {static_cast<float>(place.x + place.width - window->x) / scale,
         static_cast<float>(place.y + place.height - window->y) / scale}};

    ViewportOptions options;
    options.popup_menu = true;
    options.take_focus = false;
    options.owner = owner;
    options.place = place;
    const Size size{static_cast<float>(place.width) / scale, static_cast<float>(place.height) / scale};
    std::optional<std::size_t> chosen;
    frame.show_viewport(menu_window_id(owner), menu->title, size, options, [&] {
        const MenuMetrics m = metrics();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        ImVec2 min = ImGui::GetWindowPos();
        ImVec2 max(min.x + size.width, min.y + size.height);
        draw->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_PopupBg));
        draw->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border));
        ImGui::SetCursorPos(m.padding);
        ImGui::BeginChild("##items", ImVec2(size.width - 2 * m.padding.x, size.height - 2 * m.padding.y), false,
                          scrolls ? ImGuiWindowFlags_AlwaysVerticalScrollbar : ImGuiWindowFlags_NoScrollbar);
        // Titles wider than the screen allows are shortened in their middle.
        const float limit = ImGui::GetContentRegionAvail().x - m.mark;
        // The pointer moving onto an item highlights it; resting, it leaves the highlight
        // to the keyboard.
        std::optional<std::size_t> pointer_on;
        for (std::size_t i = 0; i < menu->items.size(); ++i) {
            const MenuItem& item = menu->items[i];
            ImGui::PushID(static_cast<int>(i));
            if (item.separator) {
                ImGui::Separator();
                ImGui::PopID();
                continue;
            }
            const bool lit = native.highlighted == i;
            if (!item.enabled) ImGui::BeginDisabled();
            // The highlight looks as the pointer's over ImGui's menu items.
            ImGui::PushStyleColor(ImGuiCol_Header, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
            std::string shown = elided(item.title, limit);
            bool pressed = ImGui::Selectable(shown.c_str(), lit);
            ImGui::PopStyleColor();
            if (!item.enabled) ImGui::EndDisabled();
            if (item.enabled && ImGui::IsItemHovered()) pointer_on = i;
            if (lit && native.scroll_to_highlight) ImGui::SetScrollHereY();
            if (pressed && item.enabled) chosen = i;
            ImGui::PopID();
        }
        native.scroll_to_highlight = false;
        if (pointer_on && pointer_on != native.pointer_on) native.highlighted = pointer_on;
        native.pointer_on = pointer_on;
        ImGui::EndChild();
    });
    if (!chosen) return;
    // As a chosen item of any menu: it acts, and every menu closes.
    view.native_.reset();
    view.close_requested_ = true;
    bar.perform(menu->items[*chosen], &view);
    frame.request_redraw();
}

}  // namespace orvek::gui
