// ImGui items reporting themselves to the accessibility tree.
#include "gui/accessible_item.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace orvek::gui {

namespace {

// The window being shown; items report under `parent` (the window or an open group).
AccessibleTree* current_tree = nullptr;
NodeId current_parent = 0;

AccessibleStates item_states() {
    AccessibleStates s;
    const bool enabled = !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled);
    s.set(AccessibleState::Showing).set(AccessibleState::Visible);
    s.set(AccessibleState::Enabled, enabled).set(AccessibleState::Sensitive, enabled);
    return s;
}

}  // namespace

void set_accessible_window(AccessibleTree* tree, NodeId window) {
    current_tree = tree && tree->active() ? tree : nullptr;
    current_parent = window;
}

NodeId accessible_item(AccessibleRole role, std::string_view name, bool checked, NodeId labelled_by) {
    if (!current_tree) return 0;
    ImGuiContext& g = *GImGui;
    // Keyed by role and name, not by ImGui's id: a window that ImGui measures in its
    // first frame skips its items without submitting them (the last item's id is then
    // another's), and texts have no id at all. A dialog's widgets are told apart by
    // their names.
    std::string key = std::to_string(static_cast<std::uint32_t>(role));
    key += ':';
    key += name;
    const NodeId id = child_node_id(current_parent, key);
    const bool submitted = !g.CurrentWindow || !g.CurrentWindow->SkipItems;
    AccessibleInfo info;
    info.role = role;
    info.name = std::string(name);
    info.states = item_states();
    info.labelled_by = labelled_by;
    switch (role) {
        case AccessibleRole::CheckBox:
            info.states.set(AccessibleState::Checkable).set(AccessibleState::Checked, checked);
            [[fallthrough]];
        case AccessibleRole::RadioButton:
            info.states.set(AccessibleState::Checkable).set(AccessibleState::Checked, checked);
            [[fallthrough]];
        case AccessibleRole::PushButton:
        case AccessibleRole::Slider:
        case AccessibleRole::ComboBox:
            info.states.set(AccessibleState::Focusable);
            break;
        case AccessibleRole::Entry:
            info.states.set(AccessibleState::Focusable).set(AccessibleState::Editable).set(AccessibleState::SingleLine);
            break;
        default:
            break;
    }
    current_tree->report(id, current_parent, std::move(info));
    if (submitted) {
        const ImRect& r = g.LastItemData.Rect;
        current_tree->report_bounds(id, r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight());
    }
    const ImGuiID item = g.LastItemData.ID;
    if (role == AccessibleRole::PushButton || role == AccessibleRole::CheckBox || role == AccessibleRole::RadioButton) {
        if (submitted && item != 0) {
            current_tree->report_action(id, [tree = current_tree, id] { tree->ask_click(id); });
            // Clicked by an assistive technology: ImGui presses it in the next frame, as
            // Space on the keyboard's item would.
            if (current_tree->take_click(id)) {
                ImGui::ActivateItem(item);
                current_tree->want_frame();
            }
        } else {
            current_tree->report_action(id, nullptr);
        }
    }
    if (submitted && item != 0 && (g.ActiveId == item || (g.NavId == item && !g.NavDisableHighlight)))
        current_tree->report_focus(id);
    return id;
}

std::optional<double> accessible_value(NodeId node, double value, double minimum, double maximum, double step) {
    if (!current_tree || node == 0) return std::nullopt;
    current_tree->report_value(node, {value, minimum, maximum, step},
                               [tree = current_tree, node](double v) { tree->ask_value(node, v); });
    std::optional<double> asked = current_tree->take_value(node);
    if (asked) {
        current_tree->want_frame();
        return std::clamp(*asked, minimum, maximum);
    }
    return std::nullopt;
}

NodeId accessible_parent() { return current_tree ? current_parent : 0; }

AccessibleScope::AccessibleScope(NodeId parent) {
    if (!current_tree || parent == 0) return;
    active_ = true;
    previous_ = current_parent;
    current_parent = parent;
}

AccessibleScope::~AccessibleScope() {
    if (active_) current_parent = previous_;
}

const std::string& accessible_character_name(char32_t c) {
    static std::unordered_map<char32_t, std::string> names;
    auto [it, fresh] = names.try_emplace(c);
    if (fresh) {
        char buffer[128];
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = u_charName(static_cast<UChar32>(c), U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
        if (U_SUCCESS(status) && n > 0) it->second.assign(buffer, static_cast<std::size_t>(n));
        if (it->second.empty()) {
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
            it->second = buffer;
        }
    }
    return it->second;
}

void accessible_focus(NodeId node) {
    if (current_tree && node != 0) current_tree->report_focus(node);
}

void accessible_action(NodeId node, std::function<void()> action) {
    if (current_tree && node != 0) current_tree->report_action(node, std::move(action));
}

AccessibleGroup::AccessibleGroup(std::string_view key, AccessibleRole role, std::string_view name) {
    if (!current_tree) return;
    active_ = true;
    previous_ = current_parent;
    const NodeId id = child_node_id(current_parent, key);
    AccessibleInfo info;
    info.role = role;
    info.name = std::string(name);
    info.states.set(AccessibleState::Showing).set(AccessibleState::Visible).set(AccessibleState::Enabled)
        .set(AccessibleState::Sensitive);
    current_tree->report(id, current_parent, std::move(info));
    current_parent = id;
}

AccessibleGroup::~AccessibleGroup() {
    if (!active_) return;
    // Drawn where its items are.
    if (current_tree) current_tree->report_bounds_of_children(current_parent);
    current_parent = previous_;
}

}  // namespace orvek::gui
