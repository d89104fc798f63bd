// The AT-SPI interfaces of the accessibility tree over GDBus, and its events.
#include "gui/atspi_bus.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace orvek::gui {

namespace {

// Object path of the root node. path_of maps ACCESSIBLE_ROOT to it and node_of maps it back. It is
// also the path handed to the registry in Embed.
constexpr const char* ROOT_PATH = "/org/a11y/atspi/accessible/root";
// Every other node's path is this prefix, a slash and 16 hex digits. The subtree is registered at
// the prefix, and the root path also starts with it, so one registration serves every node.
constexpr const char* PATH_PREFIX = "/org/a11y/atspi/accessible";
// Well-known name of the registry, called for GetRegisteredEvents and Embed. It is also the root's
// Parent bus name until Embed answers with the desktop's own reference.
constexpr const char* REGISTRY = "org.a11y.atspi.Registry";
// Path of the null reference that null_ref pairs with an empty bus name, answered for a child
// index that does not exist.
constexpr const char* NULL_PATH = "/org/a11y/atspi/null";
// Timeout of every outgoing call the D-Bus thread makes: the status read, GetAddress,
// GetRegisteredEvents and Embed.
constexpr gint CALL_TIMEOUT_MS = 2000;

// What the adapter serves, as GDBus checks the calls and replies against it.
constexpr const char* INTERFACES_XML = R"xml(<node>
<interface name="org.a11y.atspi.Accessible">
  <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
  <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
  <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
  <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
  <method name="GetRole"><arg direction="out" type="u"/></method>
  <method name="GetRoleName"><arg direction="out" type="s"/></method>
  <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
  <method name="GetState"><arg direction="out" type="au"/></method>
  <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
  <method name="GetApplication"><arg direction="out" type="(so)"/></method>
  <method name="GetInterfaces"><arg direction="out" type="as"/></method>
  <property name="Name" type="s" access="read"/>
  <property name="Description" type="s" access="read"/>
  <property name="Parent" type="(so)" access="read"/>
  <property name="ChildCount" type="i" access="read"/>
  <property name="Locale" type="s" access="read"/>
  <property name="AccessibleId" type="s" access="read"/>
</interface>
<interface name="org.a11y.atspi.Application">
  <method name="GetLocale"><arg direction="in" type="u"/><arg direction="out" type="s"/></method>
  <method name="GetApplicationBusAddress"><arg direction="out" type="s"/></method>
  <property name="ToolkitName" type="s" access="read"/>
  <property name="Version" type="s" access="read"/>
  <property name="AtspiVersion" type="s" access="read"/>
  <property name="Id" type="i" access="readwrite"/>
</interface>
<interface name="org.a11y.atspi.Component">
  <method name="Contains"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="b"/></method>
  <method name="GetExtents"><arg direction="in" type="u"/><arg direction="out" type="(iiii)"/></method>
  <method name="GetPosition"><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetSize"><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetLayer"><arg direction="out" type="u"/></method>
  <method name="GetMDIZOrder"><arg direction="out" type="n"/></method>
  <method name="GrabFocus"><arg direction="out" type="b"/></method>
  <method name="GetAlpha"><arg direction="out" type="d"/></method>
</interface>
<interface name="org.a11y.atspi.Text">
  <method name="GetStringAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetText"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="SetCaretOffset"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
  <method name="GetTextBeforeOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetTextAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetTextAfterOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetCharacterAtOffset"><arg direction="in" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetAttributeValue"><arg direction="in" type="i"/><arg direction="in" type="s"/><arg direction="out" type="s"/></method>
  <method name="GetAttributes"><arg direction="in" type="i"/><arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetDefaultAttributes"><arg direction="out" type="a{ss}"/></method>
  <method name="GetCharacterExtents"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetOffsetAtPoint"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="i"/></method>
  <method name="GetNSelections"><arg direction="out" type="i"/></method>
  <method name="GetSelection"><arg direction="in" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetAttributeRun"><arg direction="in" type="i"/><arg direction="in" type="b"/><arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetDefaultAttributeSet"><arg direction="out" type="a{ss}"/></method>
  <property name="CharacterCount" type="i" access="read"/>
  <property name="CaretOffset" type="i" access="read"/>
</interface>
<interface name="org.a11y.atspi.Action">
  <method name="GetDescription"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetLocalizedName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetKeyBinding"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
  <method name="DoAction"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
  <property name="NActions" type="i" access="read"/>
</interface>
</node>)xml";

// Text answered for both GetRoleName and GetLocalizedRoleName, so the localized name is this same
// English string. A value outside the listed enumerators, such as one cast from a bad integer,
// gives "unknown".
const char* role_name(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::Application: return "application";
        case AccessibleRole::Frame: return "frame";
        case AccessibleRole::Dialog: return "dialog";
        case AccessibleRole::Window: return "window";
        case AccessibleRole::MenuBar: return "menu bar";
        case AccessibleRole::Menu: return "menu";
        case AccessibleRole::MenuItem: return "menu item";
        case AccessibleRole::CheckMenuItem: return "check menu item";
        case AccessibleRole::Separator: return "separator";
        case AccessibleRole::Text: return "text";
        case AccessibleRole::Entry: return "entry";
        case AccessibleRole::Label: return "label";
        case AccessibleRole::StatusBar: return "status bar";
        case AccessibleRole::PushButton: return "push button";
        case AccessibleRole::CheckBox: return "check box";
        case AccessibleRole::RadioButton: return "radio button";
        case AccessibleRole::Slider: return "slider";
        case AccessibleRole::ComboBox: return "combo box";
        case AccessibleRole::Panel: return "panel";
    }
    return "unknown";
}

// Detail of StateChanged events. An unlisted state gives an empty string, and signal then builds
// the event name without a detail part.
const char* state_name(AccessibleState state) {
    switch (state) {
        case AccessibleState::Active: return "active";
        case AccessibleState::Checked: return "checked";
        case AccessibleState::Editable: return "editable";
        case AccessibleState::Enabled: return "enabled";
        case AccessibleState::Focusable: return "focusable";
        case AccessibleState::Focused: return "focused";
        case AccessibleState::MultiLine: return "multi-line";
        case AccessibleState::Sensitive: return "sensitive";
        case AccessibleState::Showing: return "showing";
        case AccessibleState::SingleLine: return "single-line";
        case AccessibleState::Visible: return "visible";
        case AccessibleState::SelectableText: return "selectable-text";
        case AccessibleState::Checkable: return "checkable";
        case AccessibleState::HasPopup: return "has-popup";
    }
    return "";
}

// An event name in a form both spellings compare equal in: the registry keeps what
// clients registered ("object:text-changed:insert" or "Object:TextChanged:insert").
std::string normalized_event(std::string_view name) {
    // Lower-cases and drops hyphens and underscores, so "object:text-changed:insert" and
    // "Object:TextChanged:insert" both become "object:textchanged:insert".
    std::string out;
    for (char c : name) {
        // Only these two separators are dropped. Colons stay, because wanted matches listener
        // names at colon boundaries.
        if (c == '-' || c == '_') continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // "Object:TextCaretMoved:" (an empty detail) asks for what "Object:TextCaretMoved" does.
    while (!out.empty() && out.back() == ':') out.pop_back();
    // For example, "Object:TextCaretMoved:" comes back as "object:textcaretmoved". An input of
    // only colons comes back empty, and an empty listener name matches every event in wanted.
    return out;
}

// An AT-SPI text boundary type of GetTextAtOffset and friends.
TextGranularity granularity_of_boundary(guint32 boundary) {
    // Boundary 0 is a character, 1 and 2 are words, 3 and 4 are sentences. Every other value,
    // however large, is treated as a line.
    switch (boundary) {
        case 0: return TextGranularity::Char;
        case 1:
        case 2: return TextGranularity::Word;
        case 3:
        case 4: return TextGranularity::Sentence;
        default: return TextGranularity::Line;
    }
}

// A reply of one string taken from the document, which is valid UTF-8 by its invariant:
// handed over without the copy and the check g_variant_new("(s)") would make, which
// for a whole large document cost more than the rest of the answer.
GVariant* text_reply(std::string text) {
    // The string moves to the heap and is owned by the GBytes. Its free function deletes the
    // string when the last reference to the bytes goes. The length includes the terminating NUL,
    // which a serialized GVariant string must carry.
    auto* held = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(held->c_str(), held->size() + 1,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    // Passing TRUE here makes GLib skip the UTF-8 and NUL checks. The text must therefore already
    // be valid UTF-8 with no embedded NUL.
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, /*trusted=*/TRUE);
    // The variant holds its own reference to the bytes, so dropping ours keeps the buffer alive
    // until the variant is freed.
    g_bytes_unref(bytes);
    // The new string variant is floating; the tuple sinks it, and the result has the "(s)" type
    // GetText replies with.
    return g_variant_new_tuple(&value, 1);
}

// Builds an a{ss} in the vector's order. An empty vector gives an empty dictionary, and a repeated
// key is added again as it stands.
GVariant* attribute_dict(const std::vector<std::pair<std::string, std::string>>& attributes) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [k, v] : attributes) g_variant_builder_add(&b, "{ss}", k.c_str(), v.c_str());
    return g_variant_builder_end(&b);
}

}  // namespace

// State shared by the two threads. Fields are grouped by the thread that may touch them, and the
// mutex-guarded queue is the only crossing point.
struct AtspiBus::Impl {
    AccessibleTree& tree;
    // wake is called after each post so the main thread runs pump; redraw asks for a new frame
    // after the tree is activated or an action is queued.
    std::function<void()> wake;
    std::function<void()> redraw;
    // Parsed INTERFACES_XML. It is read by introspect and by GetAll, which lists an interface's
    // properties from it, and freed in the destructor.
    GDBusNodeInfo* info = nullptr;

    // --- The D-Bus thread: runs `context`, where every GDBus callback of ours arrives.
    // It keeps the connections and hands what arrives to the main thread (post), which
    // alone touches the tree. ---
    GMainContext* context = nullptr;
    // Loop over `context`, run by `thread` until the destructor's posted shutdown quits it.
    GMainLoop* loop = nullptr;
    std::thread thread;
    // Our own session connection, opened in start and closed and released in the destructor.
    GDBusConnection* session = nullptr;  // D-Bus thread
    // Subscription to PropertiesChanged on the accessibility bus object. It lets later toggles of
    // the status flags connect or disconnect, and it is removed in the destructor.
    guint status_watch = 0;
    // Passed to every outgoing call and to opening the accessibility bus. It is cancelled at
    // shutdown, so pending replies come back as cancellation errors.
    GCancellable* cancel = nullptr;
    // Set by open_bus and cleared by disconnect. connect checks it so that it never opens a second
    // connection.
    GDBusConnection* worker_bus = nullptr;  // D-Bus thread: the accessibility bus while connected
    // Subtree registration id, zero while not registered. disconnect tests and resets it, so a
    // failed registration is never unregistered.
    guint subtree = 0;
    // Ids of the two registry signal subscriptions, zero when absent.
    guint registered_watch = 0;
    guint deregistered_watch = 0;
    // True while GetAddress is pending. It keeps repeated status changes from starting a second
    // address request.
    bool connecting = false;

    // --- Handed to the main thread. ---
    std::mutex mutex;
    // Calls queued by post and swapped out whole by pump, so they run in the order they were
    // posted.
    std::vector<std::function<void()>> posted;  // guarded by mutex

    // --- Main thread. ---
    GDBusConnection* bus = nullptr;  // a reference to the accessibility bus while connected
    // Bus name and path answered as the root's Parent. on_embedded replaces them with the desktop
    // reference the registry returns.
    std::string desktop_name = REGISTRY;  // the root's parent, from the registry
    std::string desktop_path = ROOT_PATH;
    // Pairs of listener bus name and normalized event. Duplicates are kept, so a deregistration
    // removes only one matching pair.
    std::vector<std::pair<std::string, std::string>> listeners;  // bus, normalized event
    bool enabled = false;

    // Only stores the tree and callbacks. start fills in the GLib objects, the thread and the
    // session afterwards.
    Impl(AccessibleTree& t, std::function<void()> w, std::function<void()> r)
        : tree(t), wake(std::move(w)), redraw(std::move(r)) {}

    // Runs `call` on the main thread at its next pump; the loop is woken after the call
    // is queued, so that no wake-up comes before its work.
    void post(std::function<void()> call) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back(std::move(call));
        }
        // Called outside the lock, after the push, so a woken main thread always finds the call in
        // the queue.
        if (wake) wake();
    }
    // Runs `call` on the D-Bus thread.
    void on_dbus_thread(std::function<void()> call) {
        // Heap copy of the callable. The destroy notify deletes it after it has run, whichever
        // thread runs it.
        auto* held = new std::function<void()>(std::move(call));
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer p) {
                (*static_cast<std::function<void()>*>(p))();
                // Each invoked call runs once.
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }

    // --- Paths ---
    std::string path_of(NodeId id) const {
        // The root gets the fixed path rather than a hex one, so node_of must test for it before
        // parsing digits.
        if (id == ACCESSIBLE_ROOT) return ROOT_PATH;
        char buf[64];
        // Zero-padded to 16 digits: id 0x2a becomes the prefix plus "/000000000000002a". That is
        // exactly the 17 characters node_of expects after the prefix.
        std::snprintf(buf, sizeof buf, "%s/%016llx", PATH_PREFIX, static_cast<unsigned long long>(id));
        return buf;
    }
    // A null path is treated as empty and gives no node, as does any path of another shape.
    static std::optional<NodeId> node_of(const char* path) {
        std::string_view p(path ? path : "");
        if (p == ROOT_PATH) return ACCESSIBLE_ROOT;
        std::string_view prefix = PATH_PREFIX;
        // Accepts only the prefix followed by 17 more characters, the length path_of produces for
        // a non-root id.
        if (p.size() != prefix.size() + 17 || p.substr(0, prefix.size()) != prefix) return std::nullopt;
        // Parses the 16 characters after the separator as hexadecimal, the inverse of path_of's
        // formatting.
        return std::strtoull(std::string(p.substr(prefix.size() + 1)).c_str(), nullptr, 16);
    }
    // A reference under our unique name on the accessibility bus. It is only reached while `bus`
    // is set: answer_call rejects calls without it, and flush returns early.
    GVariant* ref(NodeId id) const {
        return g_variant_new("(so)", g_dbus_connection_get_unique_name(bus), path_of(id).c_str());
    }
    // Empty bus name with the null path, as a reference to no object.
    GVariant* null_ref() const { return g_variant_new("(so)", "", NULL_PATH); }

    // === D-Bus thread ===

    void begin(GDBusConnection* own_session) {
        // Runs on the D-Bus thread, queued by start. The connection and the subscriptions made
        // here deliver their callbacks to this thread's context.
        session = own_session;
        // Any sender may emit this; on_status keeps only the org.a11y.Status interface, so later
        // changes to the flags reach read_status.
        status_watch = g_dbus_connection_signal_subscribe(session, nullptr, "org.freedesktop.DBus.Properties",
                                                          "PropertiesChanged", "/org/a11y/bus", nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_status, this, nullptr);
        // Asked without starting the accessibility bus: a desktop without it answers
        // with an error and costs nothing more.
        g_dbus_connection_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
                               g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, cancel, &Impl::on_status_read, this);
    }

    // Signal handler on the D-Bus thread for changes of the accessibility status properties.
    static void on_status(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The format string below requires this exact type, so any other shape is dropped before
        // it is read.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        const gchar* iface = nullptr;
        GVariant* changed = nullptr;
        // @a{sv} hands back a new reference to the changed dictionary, which is released below.
        // The invalidated list is skipped by passing null, and the interface name is borrowed from
        // the parameters.
        g_variant_get(parameters, "(&s@a{sv}@as)", &iface, &changed, nullptr);
        if (std::string_view(iface) == "org.a11y.Status") self->read_status(changed);
        g_variant_unref(changed);
    }

    // Reply to the initial GetAll of the status properties. It decides whether to connect at
    // start-up.
    static void on_status_read(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            // Any failure, cancellation included, leaves everything unconnected. A later
            // PropertiesChanged can still switch it on.
            g_error_free(error);  // no accessibility bus on this desktop
            return;
        }
        GVariant* properties = nullptr;
        // Takes a new reference to the property dictionary, released after read_status.
        g_variant_get(reply, "(@a{sv})", &properties);
        static_cast<Impl*>(data)->read_status(properties);
        g_variant_unref(properties);
        g_variant_unref(reply);
    }

    // Takes the Status properties from an a{sv}; the switch follows either flag.
    gboolean status_enabled = FALSE;  // D-Bus thread
    // The last value of each flag is kept, because a PropertiesChanged may carry only one of them
    // while the other still holds.
    gboolean status_reader = FALSE;
    void read_status(GVariant* properties) {
        gboolean value = FALSE;
        bool seen = false;
        // The comma operator stores the flag and records that the update carried it.
        if (g_variant_lookup(properties, "IsEnabled", "b", &value)) status_enabled = value, seen = true;
        if (g_variant_lookup(properties, "ScreenReaderEnabled", "b", &value)) status_reader = value, seen = true;
        // An update that carries neither flag changes nothing.
        if (!seen) return;
        // Either flag suffices: IsEnabled false with ScreenReaderEnabled true still connects. Both
        // false disconnects.
        const bool on = status_enabled || status_reader;
        if (on) {
            connect();
        } else {
            disconnect();
        }
    }

    // A no-op while connected or while a previous address request is pending.
    void connect() {
        if (worker_bus || connecting) return;
        connecting = true;
        // Asks the accessibility bus launcher on the session bus for the address. The reply
        // arrives in on_address on this thread.
        g_dbus_connection_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                               G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, cancel,
                               &Impl::on_address, this);
    }

    // Reply to GetAddress. On success it opens the accessibility bus at once, on this thread.
    static void on_address(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        auto* self = static_cast<Impl*>(data);
        if (!reply) {
            // Cancellation only happens at shutdown and leaves `connecting` set, so nothing starts
            // again. Any other error clears it, so a later status change can retry.
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) self->connecting = false;
            g_error_free(error);
            return;
        }
        const gchar* address = nullptr;
        // The address is borrowed from the reply, so open_bus must use it before the unref below;
        // it does, synchronously.
        g_variant_get(reply, "(&s)", &address);
        self->open_bus(address);
        g_variant_unref(reply);
    }

    // Runs on the D-Bus thread and blocks only it while the connection is made. Clearing
    // `connecting` first lets a failed attempt be retried.
    void open_bus(const char* address) {
        connecting = false;
        GError* error = nullptr;
        // As a message bus connection it says hello to the bus and gets a unique name. That name
        // goes into every reference and into Embed.
        worker_bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel, &error);
        // On failure worker_bus stays null and `connecting` is already false, so the next status
        // change that turns accessibility on tries again.
        if (!worker_bus) {
            std::fprintf(stderr, "Orvek-Editor: Der Bus der Barrierefreiheit ist nicht erreichbar: %s\n",
                         error->message);
            g_error_free(error);
            return;
        }
        // Keeps the process alive if the accessibility bus closes the connection.
        g_dbus_connection_set_exit_on_close(worker_bus, FALSE);
        // Property reads come to method_call too (no get_property), so that the main
        // thread answers them with the rest.
        static const GDBusSubtreeVTable vtable = {&Impl::enumerate, &Impl::introspect, &Impl::dispatch, {}};
        // With the unenumerated-nodes flag, dispatch is called for every path under the prefix
        // even though enumerate lists none, so nodes need no registration of their own.
        subtree = g_dbus_connection_register_subtree(worker_bus, PATH_PREFIX, &vtable,
                                                     G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this,
                                                     nullptr, &error);
        // A failed registration is only printed. The connection is still handed to the main thread
        // and the registry calls go ahead.
        if (!subtree) {
            std::fprintf(stderr, "Orvek-Editor: %s\n", error->message);
            g_error_free(error);
        }
        // Any sender: the registry's signals carry its unique name, and only it sends
        // these on that path.
        registered_watch = g_dbus_connection_signal_subscribe(
            worker_bus, nullptr, "org.a11y.atspi.Registry", "EventListenerRegistered", "/org/a11y/atspi/registry",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_listener, this, nullptr);
        // Both signals go to on_listener, which tells registration from deregistration by the
        // member name.
        deregistered_watch = g_dbus_connection_signal_subscribe(
            worker_bus, nullptr, "org.a11y.atspi.Registry", "EventListenerDeregistered", "/org/a11y/atspi/registry",
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_listener, this, nullptr);
        // An extra reference for the main thread, held in `bus` until disconnect's posted call or
        // the destructor releases it.
        GDBusConnection* connection = G_DBUS_CONNECTION(g_object_ref(worker_bus));
        // The main thread takes the connection (and answers calls) before the
        // registered listeners and the embedding arrive: they are posted after this.
        post([this, connection] {
            // Replaces any previous connection's reference and clears the old listeners, since a
            // fresh GetRegisteredEvents answer follows in the queue.
            if (bus) g_object_unref(bus);
            bus = connection;
            listeners.clear();
            // From here on, widgets report themselves: set_accessible_window keeps the tree only
            // while it is active.
            tree.set_active(true);
            if (redraw) redraw();
        });
        // No reply type is given, because registries answer in two shapes that
        // on_registered_events accepts.
        g_dbus_connection_call(worker_bus, REGISTRY, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                               "GetRegisteredEvents", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS,
                               cancel, &Impl::on_registered_events, this);
        // Embeds our root into the registry's desktop. The reply is the desktop's reference, which
        // becomes the root's Parent.
        g_dbus_connection_call(worker_bus, REGISTRY, ROOT_PATH, "org.a11y.atspi.Socket", "Embed",
                               g_variant_new("((so))", g_dbus_connection_get_unique_name(worker_bus), ROOT_PATH),
                               G_VARIANT_TYPE("((so))"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, cancel,
                               &Impl::on_embedded, this);
    }

    // Also called at shutdown. Without a connection it only clears `connecting`, which ends a
    // pending attempt's effect.
    void disconnect() {
        connecting = false;
        if (!worker_bus) return;
        // Subscriptions and the subtree are removed before the close, and the ids are reset, so a
        // later open_bus starts from zero.
        if (registered_watch) g_dbus_connection_signal_unsubscribe(worker_bus, registered_watch);
        if (deregistered_watch) g_dbus_connection_signal_unsubscribe(worker_bus, deregistered_watch);
        if (subtree) g_dbus_connection_unregister_subtree(worker_bus, subtree);
        registered_watch = deregistered_watch = subtree = 0;
        // Queued before the close, so it runs after anything this connection had already posted.
        // The main thread then stops the tree, drops the listeners and releases its reference.
        post([this] {
            tree.set_active(false);
            listeners.clear();
            if (bus) g_object_unref(bus);
            bus = nullptr;
        });
        // The D-Bus thread closes and drops its own reference now. The main thread's reference
        // lives until the posted call runs.
        g_dbus_connection_close_sync(worker_bus, nullptr, nullptr);
        g_object_unref(worker_bus);
        worker_bus = nullptr;
    }

    // Reply to Embed. A failed embedding keeps the default Parent of the registry name and root
    // path.
    static void on_embedded(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            g_error_free(error);
            return;
        }
        const gchar *name = nullptr, *path = nullptr;
        // Both strings are borrowed from the reply, so they are copied into the lambda before the
        // reply is released.
        g_variant_get(reply, "((&s&o))", &name, &path);
        auto* self = static_cast<Impl*>(data);
        self->post([self, name = std::string(name), path = std::string(path)] {
            self->desktop_name = name;
            self->desktop_path = path;
        });
        g_variant_unref(reply);
    }

    // Collects the listeners registered before we connected and hands them to the main thread.
    static void on_registered_events(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            g_error_free(error);
            return;
        }
        // a(ss), or with the listeners' properties behind each pair.
        std::vector<std::pair<std::string, std::string>> found;
        // The array is the tuple's only child. Each entry is a pair, or a pair followed by further
        // fields.
        GVariant* list = g_variant_get_child_value(reply, 0);
        for (gsize k = 0; k < g_variant_n_children(list); ++k) {
            GVariant* entry = g_variant_get_child_value(list, k);
            // Entries with fewer than two fields are skipped. Only the bus name and event are read
            // from the rest.
            if (g_variant_n_children(entry) >= 2) {
                const gchar *bus_name = nullptr, *event = nullptr;
                g_variant_get_child(entry, 0, "&s", &bus_name);
                g_variant_get_child(entry, 1, "&s", &event);
                found.emplace_back(bus_name, normalized_event(event));
            }
            g_variant_unref(entry);
        }
        g_variant_unref(list);
        g_variant_unref(reply);
        auto* self = static_cast<Impl*>(data);
        // Appended rather than assigned: signals that arrived meanwhile may already have added
        // entries, and the connection's post has already cleared the old list.
        self->post([self, found = std::move(found)] {
            self->listeners.insert(self->listeners.end(), found.begin(), found.end());
        });
    }

    // Keeps `listeners` in step with the registry after connecting. Each change goes to the main
    // thread as its own post.
    static void on_listener(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                            GVariant* parameters, gpointer data) {
        // (ss) or, from newer registries, (ssas) with the properties the listener wants.
        if (g_variant_n_children(parameters) < 2) return;
        // Both fields are borrowed from the parameters and copied into the pair before the post.
        const gchar *bus_name = nullptr, *event = nullptr;
        g_variant_get_child(parameters, 0, "&s", &bus_name);
        g_variant_get_child(parameters, 1, "&s", &event);
        std::pair<std::string, std::string> entry{bus_name, normalized_event(event)};
        // Only the two subscribed signals arrive here, so anything but a registration is a
        // deregistration.
        const bool added = std::string_view(signal) == "EventListenerRegistered";
        auto* self = static_cast<Impl*>(data);
        self->post([self, entry = std::move(entry), added] {
            if (added) {
                self->listeners.push_back(entry);
                return;
            }
            // Removes only the first equal pair. A listener registered twice stays once, and an
            // unknown pair changes nothing.
            auto it = std::find(self->listeners.begin(), self->listeners.end(), entry);
            if (it != self->listeners.end()) self->listeners.erase(it);
        });
    }

    // An empty null-terminated array, which GDBus frees. No node is listed, and the flag set at
    // registration still dispatches every path.
    static gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
        return g_new0(gchar*, 1);  // nodes are looked up on demand
    }

    // Every interface we serve, for any node: which ones a node has is GetInterfaces'
    // answer (on the main thread, which knows the node).
    static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           gpointer data) {
        // Every interface in INTERFACES_XML is listed for every node, whatever the node really
        // offers.
        auto* self = static_cast<Impl*>(data);
        GPtrArray* out = g_ptr_array_new();
        // Each entry gets its own reference, because GDBus drops one for each interface it is
        // given.
        for (GDBusInterfaceInfo** i = self->info->interfaces; *i; ++i) g_ptr_array_add(out, g_dbus_interface_info_ref(*i));
        g_ptr_array_add(out, nullptr);
        // The array is null-terminated above. Freeing only the wrapper hands the raw vector to
        // GDBus.
        return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(out, FALSE));
    }

    // One vtable serves every path and interface. `this` is passed on as the user data of
    // method_call.
    static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar*, gpointer* out_data, gpointer data) {
        // Only a method handler is set, which is what sends property reads to method_call.
        static const GDBusInterfaceVTable vtable = {&Impl::method_call, nullptr, nullptr, {}};
        *out_data = data;
        return &vtable;
    }

    // Runs on the D-Bus thread and does no work itself. The references keep the invocation and
    // parameters alive until the main thread has answered.
    static void method_call(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface,
                            const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer data) {
        auto* self = static_cast<Impl*>(data);
        g_object_ref(invocation);
        g_variant_ref(parameters);
        // Path, interface and method are copied, since GDBus's strings belong to the message and
        // may be gone by the time the post runs.
        self->post([self, path = std::string(path), iface = std::string(iface), method = std::string(method),
                    parameters, invocation] {
            self->answer_call(path, iface, method, parameters, invocation);
            g_variant_unref(parameters);
            g_object_unref(invocation);
        });
    }

    // === Main thread ===

    void answer_call(const std::string& path, const std::string& iface, const std::string& method,
                     GVariant* parameters, GDBusMethodInvocation* invocation) {
        // A malformed path, a node no longer in the tree, or no main-thread connection all give an
        // unknown-object error.
        std::optional<NodeId> id = node_of(path.c_str());
        AccessibleTree::Node* n = id && bus ? tree.find(*id) : nullptr;
        if (!n) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                                  "The object is gone");
            return;
        }
        // Property calls come in as org.freedesktop.DBus.Properties methods and are answered
        // separately from the AT-SPI interfaces.
        GVariant* reply = iface == "org.freedesktop.DBus.Properties" ? properties(*id, *n, method, parameters)
                                                                      : answer(*id, *n, iface, method, parameters);
        // A null reply means the method or interface is not served for this node, and it is
        // reported as an unknown method named "interface.method".
        if (reply) {
            g_dbus_method_invocation_return_value(invocation, reply);
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s.%s",
                                                  iface.c_str(), method.c_str());
        }
    }

    // Answers Get, GetAll and Set of the Properties interface from `property`.
    GVariant* properties(NodeId id, const AccessibleTree::Node& n, std::string_view method, GVariant* args) {
        if (method == "Get") {
            const gchar *iface = nullptr, *name = nullptr;
            // Both names are borrowed from the arguments, which stay referenced until answer_call
            // returns.
            g_variant_get(args, "(&s&s)", &iface, &name);
            GVariant* value = property(id, &n, iface, name);
            // A property this node does not have makes Get fail as an unknown method rather than
            // return an empty value.
            return value ? g_variant_new("(v)", value) : nullptr;
        }
        if (method == "GetAll") {
            const gchar* iface = nullptr;
            g_variant_get(args, "(&s)", &iface);
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
            // GetAll walks the properties declared in INTERFACES_XML and leaves out those
            // `property` gives nothing for. A Text GetAll on a node without text is therefore an
            // empty dictionary, as is an interface that is not declared.
            if (GDBusInterfaceInfo* i = g_dbus_node_info_lookup_interface(info, iface)) {
                for (GDBusPropertyInfo** p = i->properties; p && *p; ++p)
                    if (GVariant* value = property(id, &n, iface, (*p)->name)) g_variant_builder_add(&b, "{sv}", (*p)->name, value);
            }
            return g_variant_new("(a{sv})", &b);
        }
        // Every Set succeeds and changes nothing.
        if (method == "Set") return g_variant_new("()");  // the registry sets the application's Id
        return nullptr;
    }

    // A property's value; none when the node has no such property.
    GVariant* property(NodeId id, const AccessibleTree::Node* n, std::string_view i, std::string_view p) {
        Impl* self = this;
        if (i == "org.a11y.atspi.Accessible") {
            if (p == "Name") return g_variant_new_string(n->info.name.c_str());
            if (p == "Description") return g_variant_new_string("");
            if (p == "Parent") {
                // Before Embed answers, these are the registry name and root path the fields start
                // with.
                if (id == ACCESSIBLE_ROOT)
                    return g_variant_new("(so)", self->desktop_name.c_str(), self->desktop_path.c_str());
                return self->ref(n->parent);
            }
            // The child count is the tree's child list size, cast to int32.
            if (p == "ChildCount") return g_variant_new_int32(static_cast<gint32>(n->children.size()));
            if (p == "Locale") return g_variant_new_string("de_DE");
            if (p == "AccessibleId") return g_variant_new_string("");
        }
        if (i == "org.a11y.atspi.Application") {
            if (p == "ToolkitName") return g_variant_new_string("Orvek-Editor");
            if (p == "Version") return g_variant_new_string("1.0");
            if (p == "AtspiVersion") return g_variant_new_string("2.1");
            if (p == "Id") return g_variant_new_int32(0);
        }
        // Text properties exist only on nodes with a text part. Elsewhere Get falls through to
        // null and fails.
        if (i == "org.a11y.atspi.Text" && n->text) {
            if (p == "CharacterCount")
                return g_variant_new_int32(static_cast<gint32>(n->text->document->char_count()));
            if (p == "CaretOffset") return g_variant_new_int32(static_cast<gint32>(n->text->caret));
        }
        // A node offers at most one action, the "click" that `action` describes.
        if (i == "org.a11y.atspi.Action" && p == "NActions") return g_variant_new_int32(n->action ? 1 : 0);
        return nullptr;
    }

    // Every node answers Accessible and Component. Application is added only for the root, Text
    // only with a text part, and Action only with an action.
    std::vector<const char*> interfaces_of(NodeId id, const AccessibleTree::Node& n) const {
        std::vector<const char*> out{"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
        if (id == ACCESSIBLE_ROOT) out.push_back("org.a11y.atspi.Application");
        if (n.text) out.push_back("org.a11y.atspi.Text");
        if (n.action) out.push_back("org.a11y.atspi.Action");
        return out;
    }

    GVariant* answer(NodeId id, AccessibleTree::Node& n, std::string_view iface, std::string_view m,
                     GVariant* args) {
        // Accessible and Component are answered for every node. Application methods are answered
        // on any node even though only the root lists the interface.
        if (iface == "org.a11y.atspi.Accessible") return accessible(id, n, m, args);
        if (iface == "org.a11y.atspi.Application") {
            if (m == "GetLocale") return g_variant_new("(s)", "de_DE");
            if (m == "GetApplicationBusAddress") return g_variant_new("(s)", "");
        }
        // Component answers do not depend on the node.
        if (iface == "org.a11y.atspi.Component") return component(m);
        // Text methods on a node without text fall through to null and become an unknown-method
        // error.
        if (iface == "org.a11y.atspi.Text" && n.text) return text(n, m, args);
        if (iface == "org.a11y.atspi.Action") return action(n, m, args);
        return nullptr;
    }

    GVariant* accessible(NodeId id, const AccessibleTree::Node& n, std::string_view m, GVariant* args) {
        // An index outside the child list gives the null reference rather than an error.
        if (m == "GetChildAtIndex") {
            gint32 index = 0;
            g_variant_get(args, "(i)", &index);
            if (index < 0 || static_cast<std::size_t>(index) >= n.children.size()) return g_variant_new("(@(so))", null_ref());
            return g_variant_new("(@(so))", ref(n.children[static_cast<std::size_t>(index)]));
        }
        if (m == "GetChildren") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a(so)"));
            for (NodeId c : n.children) g_variant_builder_add_value(&b, ref(c));
            return g_variant_new("(a(so))", &b);
        }
        if (m == "GetIndexInParent") {
            gint32 index = -1;
            // The root, a missing parent, or a parent that does not list this node all give -1.
            if (const AccessibleTree::Node* p = id == ACCESSIBLE_ROOT ? nullptr : tree.find(n.parent)) {
                auto it = std::find(p->children.begin(), p->children.end(), id);
                if (it != p->children.end()) index = static_cast<gint32>(it - p->children.begin());
            }
            return g_variant_new("(i)", index);
        }
        if (m == "GetRelationSet") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a(ua(so))"));
            // The relation is sent only while the labelling node is still in the tree. Otherwise
            // the set is empty.
            if (n.info.labelled_by != 0 && tree.find(n.info.labelled_by)) {
                GVariantBuilder targets;
                g_variant_builder_init(&targets, G_VARIANT_TYPE("a(so)"));
                g_variant_builder_add_value(&targets, ref(n.info.labelled_by));
                g_variant_builder_add(&b, "(ua(so))", 2u /* labelled by */, &targets);
            }
            return g_variant_new("(a(ua(so)))", &b);
        }
        // The enumerator's numeric value is sent as the role number, so the AccessibleRole values
        // are what clients receive.
        if (m == "GetRole") return g_variant_new("(u)", static_cast<guint32>(n.info.role));
        if (m == "GetRoleName" || m == "GetLocalizedRoleName") return g_variant_new("(s)", role_name(n.info.role));
        if (m == "GetState") {
            AccessibleStates s = n.info.states;
            // Focused is not stored on the node. It is added at read time when the tree's focus is
            // this node.
            if (tree.focus() == id) s.set(AccessibleState::Focused);
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("au"));
            // The 64 state bits go as two 32-bit words, low word first. A state at bit 35 shows as
            // bit 3 of the second word.
            g_variant_builder_add(&b, "u", static_cast<guint32>(s.bits & 0xFFFFFFFFu));
            g_variant_builder_add(&b, "u", static_cast<guint32>(s.bits >> 32));
            return g_variant_new("(au)", &b);
        }
        if (m == "GetAttributes") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
            g_variant_builder_add(&b, "{ss}", "toolkit", "Orvek-Editor");
            return g_variant_new("(a{ss})", &b);
        }
        // Every node names the root as its application.
        if (m == "GetApplication") return g_variant_new("(@(so))", ref(ACCESSIBLE_ROOT));
        if (m == "GetInterfaces") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            for (const char* name : interfaces_of(id, n)) g_variant_builder_add(&b, "s", name);
            return g_variant_new("(as)", &b);
        }
        return nullptr;
    }

    // No geometry is reported: extents and sizes are zero, hit tests and focus grabs fail, and the
    // layer and alpha are fixed.
    static GVariant* component(std::string_view m) {
        if (m == "Contains") return g_variant_new("(b)", FALSE);
        if (m == "GetExtents") return g_variant_new("((iiii))", 0, 0, 0, 0);
        if (m == "GetPosition") return g_variant_new("(ii)", 0, 0);
        if (m == "GetSize") return g_variant_new("(ii)", 0, 0);
        if (m == "GetLayer") return g_variant_new("(u)", 3u /* widget */);
        if (m == "GetMDIZOrder") return g_variant_new("(n)", static_cast<gint16>(0));
        if (m == "GrabFocus") return g_variant_new("(b)", FALSE);
        if (m == "GetAlpha") return g_variant_new("(d)", 1.0);
        return nullptr;
    }

    GVariant* text(AccessibleTree::Node& n, std::string_view m, GVariant* args) {
        // A node with text is expected to carry a reader too; it is dereferenced without a test.
        const Document& doc = *n.text->document;
        TextReader& reader = *n.reader;
        const gint32 count = static_cast<gint32>(doc.char_count());
        // Offsets are clamped into [0, count]. With count 10, offset -3 becomes 0 and offset 50
        // becomes 10.
        auto clamp = [count](gint32 offset) { return static_cast<std::size_t>(std::clamp(offset, 0, count)); };
        if (m == "GetText") {
            gint32 start = 0, end = 0;
            g_variant_get(args, "(ii)", &start, &end);
            // A negative end means the end of the text; start is still clamped.
            if (end < 0) end = count;
            return text_reply(reader.text(doc, clamp(start), clamp(end)));
        }
        if (m == "GetTextAtOffset" || m == "GetStringAtOffset" || m == "GetTextBeforeOffset" ||
            m == "GetTextAfterOffset") {
            gint32 offset = 0;
            guint32 kind = 0;
            g_variant_get(args, "(iu)", &offset, &kind);
            // For GetStringAtOffset, the granularity argument is cast straight to TextGranularity
            // and capped at 4. The other three methods map AT-SPI boundary types through
            // granularity_of_boundary.
            TextGranularity g = m == "GetStringAtOffset" ? static_cast<TextGranularity>(std::min(kind, 4u))
                                                          : granularity_of_boundary(kind);
            TextSlice at = reader.at_offset(doc, clamp(offset), g);
            if (m == "GetTextBeforeOffset") {
                // The unit before is the one containing the character just before the current
                // unit's start. At the start of the text it is an empty slice at 0.
                at = at.start == 0 ? TextSlice{} : reader.at_offset(doc, at.start - 1, g);
            } else if (m == "GetTextAfterOffset") {
                // At or past the end, the unit after is an empty slice at the character count.
                // Otherwise it is the unit beginning where the current one ends.
                at = at.end >= doc.char_count() ? TextSlice{{}, doc.char_count(), doc.char_count()}
                                                : reader.at_offset(doc, at.end, g);
            }
            return g_variant_new("(sii)", at.text.c_str(), static_cast<gint32>(at.start), static_cast<gint32>(at.end));
        }
        if (m == "GetCharacterAtOffset") {
            gint32 offset = 0;
            g_variant_get(args, "(i)", &offset);
            // One character, read as the text between offset and offset + 1. Past the end this is
            // empty and the answer is 0.
            std::string c = reader.text(doc, clamp(offset), clamp(offset) + 1);
            gunichar u = c.empty() ? 0 : g_utf8_get_char_validated(c.c_str(), static_cast<gssize>(c.size()));
            return g_variant_new("(i)", static_cast<gint32>(u));
        }
        // The caret cannot be moved from outside: the request is answered false.
        if (m == "SetCaretOffset") return g_variant_new("(b)", FALSE);
        if (m == "GetAttributes" || m == "GetAttributeRun") {
            gint32 offset = 0;
            if (m == "GetAttributes") {
                g_variant_get(args, "(i)", &offset);
            } else {
                gboolean defaults = FALSE;
                // Both methods read the offset and answer with the attribute run containing it,
                // its start and its end.
                g_variant_get(args, "(ib)", &offset, &defaults);
            }
            TextAttributeRun run = reader.attribute_run(doc, clamp(offset));
            return g_variant_new("(@a{ss}ii)", attribute_dict(run.attributes), static_cast<gint32>(run.start),
                                 static_cast<gint32>(run.end));
        }
        if (m == "GetAttributeValue") {
            gint32 offset = 0;
            const gchar* name = nullptr;
            g_variant_get(args, "(i&s)", &offset, &name);
            TextAttributeRun run = reader.attribute_run(doc, clamp(offset));
            for (const auto& [k, v] : run.attributes)
                if (k == name) return g_variant_new("(s)", v.c_str());
            // An attribute the run does not have is answered as an empty string.
            return g_variant_new("(s)", "");
        }
        if (m == "GetDefaultAttributes" || m == "GetDefaultAttributeSet")
            return g_variant_new("(@a{ss})", attribute_dict(text_attributes(0)));
        if (m == "GetCharacterExtents") return g_variant_new("(iiii)", 0, 0, 0, 0);
        // No point maps to an offset, since no geometry is known.
        if (m == "GetOffsetAtPoint") return g_variant_new("(i)", -1);
        // A selection exists when its ends differ. At most one selection is reported.
        const bool selected = n.text->selection_start != n.text->selection_end;
        if (m == "GetNSelections") return g_variant_new("(i)", selected ? 1 : 0);
        if (m == "GetSelection") {
            // Without a selection, GetSelection answers 0 and 0 whatever index was asked for.
            if (!selected) return g_variant_new("(ii)", 0, 0);
            return g_variant_new("(ii)", static_cast<gint32>(n.text->selection_start),
                                 static_cast<gint32>(n.text->selection_end));
        }
        return nullptr;
    }

    GVariant* action(AccessibleTree::Node& n, std::string_view m, GVariant* args) {
        if (m == "GetActions") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a(sss)"));
            // The single action is called "click" and carries the node's key binding. A node
            // without an action has an empty list.
            if (n.action) g_variant_builder_add(&b, "(sss)", "click", "", n.info.key_binding.c_str());
            return g_variant_new("(a(sss))", &b);
        }
        gint32 index = 0;
        g_variant_get(args, "(i)", &index);
        // GetActions has returned already, so every other method here takes an index. Only index 0
        // on a node with an action is valid.
        const bool valid = index == 0 && n.action;
        if (m == "GetName" || m == "GetLocalizedName") return g_variant_new("(s)", valid ? "click" : "");
        if (m == "GetDescription") return g_variant_new("(s)", "");
        if (m == "GetKeyBinding") return g_variant_new("(s)", valid ? n.info.key_binding.c_str() : "");
        if (m == "DoAction") {
            // Carried out inside the next frame, as a click would be.
            if (valid) tree.queue(n.action);
            if (valid && redraw) redraw();
            // True only when the action was queued.
            return g_variant_new("(b)", valid);
        }
        return nullptr;
    }

    // --- Events ---
    bool wanted(const std::string& event) const {
        // The event is normalized as the listeners were, so both spellings compare equal.
        const std::string e = normalized_event(event);
        for (const auto& [bus_name, l] : listeners) {
            // An empty listener name matches every event. Otherwise the names must be equal, or
            // the listener's name must be a prefix that ends at a colon.
            if (l.empty() || e == l) return true;
            // "object" matches "object:textchanged:insert", but "object:text" does not match
            // "object:textchanged" because the next character is not a colon.
            if (e.size() > l.size() && e.compare(0, l.size(), l) == 0 && e[l.size()] == ':') return true;
        }
        return false;
    }

    void signal(NodeId id, const char* iface, const char* category, const char* member, const std::string& detail,
                gint32 d1, gint32 d2, GVariant* value) {
        // For example, "Object:TextChanged:insert". With no detail there is no trailing colon, as
        // in "Object:TextCaretMoved".
        std::string event = std::string(category) + ":" + member + (detail.empty() ? "" : ":" + detail);
        if (!wanted(event)) {
            // The value is often floating. Sinking it and unreferencing it frees it when no one
            // listens.
            if (value) g_variant_unref(g_variant_ref_sink(value));
            return;
        }
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        // The value is sent as a variant, or int32 0 when there is none, along with an empty
        // property dictionary.
        GVariant* params = g_variant_new("(siiva{sv})", detail.c_str(), d1, d2,
                                         value ? value : g_variant_new_int32(0), &props);
        // With no destination the signal goes to every match on the bus, from the node's path.
        g_dbus_connection_emit_signal(bus, nullptr, path_of(id).c_str(), iface, member, params, nullptr);
    }

    void send(const AccessibleEvent& e) {
        // Window events use their own interface. All other events are sent on the Object
        // interface.
        constexpr const char* OBJECT = "org.a11y.atspi.Event.Object";
        constexpr const char* WINDOW = "org.a11y.atspi.Event.Window";
        using K = AccessibleEvent::Kind;
        switch (e.kind) {
            case K::TextInserted:
            case K::TextRemoved:
                // Inserted and removed text share one member and differ by detail. The changed
                // text goes as the value.
                signal(e.node, OBJECT, "Object", "TextChanged", e.kind == K::TextInserted ? "insert" : "delete",
                       e.detail1, e.detail2, g_variant_new_string(e.text.c_str()));
                return;
            case K::CaretMoved:
                // Only the first detail is passed on for a caret move.
                signal(e.node, OBJECT, "Object", "TextCaretMoved", "", e.detail1, 0, nullptr);
                return;
            case K::SelectionChanged:
                signal(e.node, OBJECT, "Object", "TextSelectionChanged", "", 0, 0, nullptr);
                return;
            case K::Focused:
                // A focus change is sent as the focused state with detail 1.
                signal(e.node, OBJECT, "Object", "StateChanged", "focused", 1, 0, nullptr);
                return;
            case K::StateChanged:
                // Any state change uses its state's name as the detail and detail1 as the new
                // value.
                signal(e.node, OBJECT, "Object", "StateChanged", state_name(e.state), e.detail1, 0, nullptr);
                return;
            case K::NameChanged: {
                const AccessibleTree::Node* n = tree.find(e.node);
                // A name change for a node no longer in the tree is dropped, because its name
                // cannot be read.
                if (!n) return;
                signal(e.node, OBJECT, "Object", "PropertyChange", "accessible-name", 0, 0,
                       g_variant_new_string(n->info.name.c_str()));
                return;
            }
            case K::ChildAdded:
            case K::ChildRemoved:
                signal(e.node, OBJECT, "Object", "ChildrenChanged", e.kind == K::ChildAdded ? "add" : "remove",
                       e.detail1, 0, ref(e.child));
                return;
            case K::WindowActivated:
            case K::WindowDeactivated: {
                const bool on = e.kind == K::WindowActivated;
                // Each activation change sends two signals: the active state, then the window's
                // Activate or Deactivate carrying its name. The name is empty if the node is gone.
                signal(e.node, OBJECT, "Object", "StateChanged", "active", on ? 1 : 0, 0, nullptr);
                const AccessibleTree::Node* n = tree.find(e.node);
                signal(e.node, WINDOW, "Window", on ? "Activate" : "Deactivate", "", 0, 0,
                       g_variant_new_string(n ? n->info.name.c_str() : ""));
                return;
            }
        }
    }
};

std::unique_ptr<AtspiBus> AtspiBus::start(AccessibleTree& tree, std::function<void()> wake,
                                          std::function<void()> redraw) {
    // Without a session bus address nothing starts: no thread, no connection, and no AtspiBus
    // object.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
    // A session connection of our own: its signals and replies arrive in our context,
    // and closing it at the end leaves nothing behind (GTK shares the default one).
    GError* error = nullptr;
    GDBusConnection* session = nullptr;
    // Resolves the session bus address and opens a connection of its own. Either step can fail and
    // leave `session` null with an error.
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        session = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    // A failure returns nullptr. The error is freed only if one was set.
    if (!session) {
        if (error) g_error_free(error);
        return nullptr;
    }
    // Keeps the process alive if the session bus closes this connection.
    g_dbus_connection_set_exit_on_close(session, FALSE);
    auto impl = std::make_unique<Impl>(tree, std::move(wake), std::move(redraw));
    impl->info = g_dbus_node_info_new_for_xml(INTERFACES_XML, nullptr);
    impl->cancel = g_cancellable_new();
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    Impl* i = impl.get();
    // The thread makes `context` its default, so calls and subscriptions made from begin deliver
    // their callbacks to this loop.
    impl->thread = std::thread([i] {
        g_main_context_push_thread_default(i->context);
        g_main_loop_run(i->loop);
        g_main_context_pop_thread_default(i->context);
    });
    // Queued on the context; begin runs once the loop starts iterating.
    i->on_dbus_thread([i, session] { i->begin(session); });
    // The constructor takes the Impl, so the object is made with new rather than make_unique.
    return std::unique_ptr<AtspiBus>(new AtspiBus(std::move(impl)));
}

AtspiBus::AtspiBus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AtspiBus::~AtspiBus() {
    Impl& i = *impl_;
    // Shutdown runs on the D-Bus thread: it cancels pending calls, disconnects, drops the status
    // watch, closes the session and quits the loop. The capture by reference holds because join
    // waits for it.
    i.on_dbus_thread([&i] {
        g_cancellable_cancel(i.cancel);
        i.disconnect();
        if (i.status_watch) g_dbus_connection_signal_unsubscribe(i.session, i.status_watch);
        g_dbus_connection_close_sync(i.session, nullptr, nullptr);
        g_object_unref(i.session);
        i.session = nullptr;
        g_main_loop_quit(i.loop);
    });
    // After join the loop no longer runs, so this thread may iterate the context itself.
    i.thread.join();
    // What the closing left for our context (cancelled replies, unsubscribe notices).
    while (g_main_context_iteration(i.context, FALSE)) {
    }
    // Calls that came before the end are answered (an error, once disconnected), so
    // that nothing held for them stays.
    pump();
    // Normally disconnect's posted call has already released it during pump. This releases a
    // reference that is still held.
    if (i.bus) g_object_unref(i.bus);
    g_main_loop_unref(i.loop);
    g_main_context_unref(i.context);
    g_object_unref(i.cancel);
    g_dbus_node_info_unref(i.info);
}

// Runs on the main thread. The queue is swapped out under the lock and the calls run outside it,
// so a call that posts more only adds to the next pump.
void AtspiBus::pump() {
    Impl& i = *impl_;
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        calls.swap(i.posted);
    }
    // Calls run in the order they were posted. That order is what makes a connection arrive before
    // its listeners and the embedding.
    for (auto& call : calls) call();
}

void AtspiBus::flush() {
    Impl& i = *impl_;
    // Events are taken on every flush, even when nothing will be sent, so they do not pile up in
    // the tree while no one listens.
    std::vector<AccessibleEvent> events = i.tree.take_events();
    // Nothing is sent without a connection or with an empty listener list. Otherwise each event is
    // still filtered by wanted.
    if (!i.bus || i.listeners.empty()) return;
    for (const AccessibleEvent& e : events) i.send(e);
}

// The main thread's view: true from the posted connection until disconnect's posted call runs.
bool AtspiBus::connected() const { return impl_->bus != nullptr; }

}  // namespace orvek::gui
