// ImGui items reporting themselves to the accessibility tree.
#include "gui/accessible_item.h"

#include <imgui.h>
#include <imgui_internal.h>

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
    const ImGuiID item = g.LastItemData.ID;
    if (submitted && item != 0 && (g.ActiveId == item || (g.NavId == item && !g.NavDisableHighlight)))
        current_tree->report_focus(id);
    return id;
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
    if (active_) current_parent = previous_;
}

}  // namespace orvek::gui
