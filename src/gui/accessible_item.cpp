// ImGui items reporting themselves to the accessibility tree.
#include "gui/accessible_item.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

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
    // Drawn where its items are: their union.
    if (current_tree) {
        if (const AccessibleTree::Node* group = current_tree->find(current_parent)) {
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            bool any = false;
            for (NodeId child : group->reported_children) {
                const AccessibleTree::Node* c = current_tree->find(child);
                if (!c || c->width <= 0 || c->height <= 0) continue;
                if (!any) x0 = c->x, y0 = c->y, x1 = c->x + c->width, y1 = c->y + c->height;
                any = true;
                x0 = std::min(x0, c->x);
                y0 = std::min(y0, c->y);
                x1 = std::max(x1, c->x + c->width);
                y1 = std::max(y1, c->y + c->height);
            }
            if (any) current_tree->report_bounds(current_parent, x0, y0, x1 - x0, y1 - y0);
        }
    }
    current_parent = previous_;
}

}  // namespace orvek::gui
