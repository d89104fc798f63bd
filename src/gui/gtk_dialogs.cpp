// GTK 3 dialogs beside the SDL windows: shown with gtk_window_present, never run in a
// nested loop; the "response" signal sends the answer and destroys the dialog.
#include "gui/gtk_dialogs.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "gui/gtk_host.h"
#include "gui/gtk_parent.h"

namespace orvek::gui {

namespace {

// Response ids of the unsaved-changes question's own buttons.
constexpr int RESPONSE_SAVE = 1;
constexpr int RESPONSE_DISCARD = 2;

// GTK takes only valid UTF-8; a stray byte of a file name would lose the whole text.
std::string valid_utf8(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

GtkWidget* file_chooser(GtkFileChooserAction action, const std::string& title,
                        const char* accept_label) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        valid_utf8(title).c_str(), nullptr, action, "_Abbrechen", GTK_RESPONSE_CANCEL,
        accept_label, GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // Its confirmation would run a nested main loop; the routines ask themselves.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return dialog;
}

// A message dialog: the title also as its bold first line, the text below it.
GtkWidget* message_dialog(GtkMessageType type, const std::string& title,
                          const std::string& text) {
    std::string heading = valid_utf8(title);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, type,
                                               GTK_BUTTONS_NONE, "%s", heading.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             valid_utf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), heading.c_str());
    return dialog;
}

// Enter answers with the default button even before anything was clicked.
void set_default(GtkWidget* dialog, int response) {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), response);
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)) {
        gtk_widget_grab_focus(button);
    }
}

std::optional<std::filesystem::path> chosen_file(GtkWidget* dialog, int response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (!name) return std::nullopt;  // not a local file
    std::filesystem::path path(name);
    g_free(name);
    return path;
}

void report_unavailable(const std::string& title) {
    std::fprintf(stderr,
                 "Orvek-Editor: Die Dialoge des Systems (GTK) stehen nicht zur Verfügung; "
                 "»%s« gilt als abgebrochen.\n",
                 title.c_str());
}

}  // namespace

struct GtkDialogs::Pending {
    virtual ~Pending() = default;
    // Sends the value the response stands for (the dialog still exists).
    virtual void respond(GtkWidget* dialog, int response) = 0;

    GtkWidget* dialog = nullptr;
    GdkWindow* parent = nullptr;  // owned reference to the foreign main window
    gulong handler = 0;
};

namespace {

template <class T, class Decode>
struct Answering final : GtkDialogs::Pending {
    Answering(typename Channel<T>::Sender sender, Decode decode)
        : sender(std::move(sender)), decode(std::move(decode)) {}
    void respond(GtkWidget* widget, int response) override {
        sender.send(decode(widget, response));
    }
    typename Channel<T>::Sender sender;
    Decode decode;
};

// The pending dialog for `dialog` and the receiver of its answer.
template <class T, class Decode>
std::pair<std::unique_ptr<GtkDialogs::Pending>, typename Channel<T>::Receiver> pending_for(
    GtkWidget* dialog, Decode decode) {
    auto [sender, receiver] = Channel<T>::make();
    auto pending = std::make_unique<Answering<T, Decode>>(std::move(sender), std::move(decode));
    pending->dialog = dialog;
    return {std::move(pending), std::move(receiver)};
}

// The work area of the monitor showing `window` (the whole screen without one).
GdkRectangle work_area(GdkWindow* window) {
    GdkRectangle area{0, 0, gdk_window_get_width(window), gdk_window_get_height(window)};
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(window),
                                                               window)) {
        gdk_monitor_get_workarea(monitor, &area);
    }
    return area;
}

bool fits_work_area(GdkWindow* window) {
    GdkRectangle area = work_area(window);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    return x >= area.x && y >= area.y &&
           x + gdk_window_get_width(window) <= area.x + area.width &&
           y + gdk_window_get_height(window) <= area.y + area.height;
}

// Centres the realized dialog over `parent`, inside the work area of the parent's
// monitor; a dialog larger than that area (the file chooser's default size on a small
// screen) is made smaller so that its buttons stay reachable.
void place_over(GtkWidget* dialog, GdkWindow* own, GdkWindow* parent) {
    int width = gdk_window_get_width(own);
    int height = gdk_window_get_height(own);
    GdkRectangle area = work_area(parent);
    if (width > area.width || height > area.height) {
        width = std::min(width, area.width * 9 / 10);
        height = std::min(height, area.height * 9 / 10);
        gtk_window_resize(GTK_WINDOW(dialog), width, height);
    }
    int x = 0;
    int y = 0;
    gdk_window_get_origin(parent, &x, &y);
    x += (gdk_window_get_width(parent) - width) / 2;
    y += (gdk_window_get_height(parent) - height) / 3;
    x = std::clamp(x, area.x, std::max(area.x, area.x + area.width - width));
    y = std::clamp(y, area.y, std::max(area.y, area.y + area.height - height));
    gtk_window_move(GTK_WINDOW(dialog), x, y);
}

}  // namespace

GdkWindow* attach_to_x11_window(GtkWidget* dialog, unsigned long xid) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    gdk_x11_display_error_trap_push(display);  // the window may be gone already
    GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, xid);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!parent) return nullptr;
    gtk_widget_realize(dialog);
    GdkWindow* own = gtk_widget_get_window(dialog);
    gdk_window_set_transient_for(own, parent);
    place_over(dialog, own, parent);
    return parent;
}

namespace {

// Once mapped, the dialog takes the keyboard: a window manager does that for a new
// dialog anyway, and without one nobody else would. The file chooser only now has its
// default size, which may not fit the screen where it was placed.
gboolean on_mapped(GtkWidget* dialog, GdkEvent* event, gpointer data) {
    auto* pending = static_cast<GtkDialogs::Pending*>(data);
    GdkWindow* own = gtk_widget_get_window(dialog);
    if (!own) return FALSE;
    if (pending->parent && !fits_work_area(own)) place_over(dialog, own, pending->parent);
    gdk_window_focus(own, gdk_event_get_time(event));
    return FALSE;
}

}  // namespace

GtkDialogs::GtkDialogs(ParentWindow parent_window, PresentWindow present_window, std::uint64_t viewport)
    : parent_window_(std::move(parent_window)), present_window_(std::move(present_window)), viewport_(viewport) {}

std::shared_ptr<DialogHost> GtkDialogs::for_window(std::uint64_t viewport) {
    return std::make_shared<GtkDialogs>(parent_window_, present_window_, viewport);
}

GtkDialogs::~GtkDialogs() {
    while (!open_.empty()) {
        std::unique_ptr<Pending> pending = std::move(open_.front());
        open_.pop_front();
        close(*pending, Destroy::Now);
    }
}

void GtkDialogs::show(std::unique_ptr<Pending> pending) {
    GtkWidget* dialog = pending->dialog;
    gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
    // The window the dialog is about comes first: behind others, or minimised, it would
    // leave the user guessing which document is meant.
    if (present_window_) present_window_(viewport_);
    if (parent_window_) {
        if (std::optional<unsigned long> xid = parent_window_(viewport_); xid && *xid != 0) {
            pending->parent = attach_to_x11_window(dialog, *xid);
        }
    }
    // Closing with the window's button or Escape also ends in "response"
    // (GTK_RESPONSE_DELETE_EVENT), which every dialog treats as cancel.
    pending->handler = g_signal_connect(dialog, "response",
                                        G_CALLBACK(&GtkDialogs::on_response), this);
    g_signal_connect(dialog, "map-event", G_CALLBACK(on_mapped), pending.get());
    g_object_set_data(G_OBJECT(dialog), "orvek-pending", pending.get());
    open_.push_back(std::move(pending));
    gtk_window_opened();
    gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDialogs::on_response(void* dialog, int response, void* data) {
    auto* self = static_cast<GtkDialogs*>(data);
    auto* pending = static_cast<Pending*>(g_object_get_data(G_OBJECT(dialog), "orvek-pending"));
    if (pending) self->finish(*pending, response);
}

void GtkDialogs::finish(Pending& pending, int response) {
    std::unique_ptr<Pending> owned;
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->get() == &pending) {
            owned = std::move(*it);
            open_.erase(it);
            break;
        }
    }
    if (!owned) return;
    owned->respond(owned->dialog, response);
    GdkWindow* parent = owned->parent;
    if (parent) g_object_ref(parent);
    close(*owned, Destroy::AfterEvent);
    if (parent) {
        // Without a window manager nobody hands the keyboard back to the editor. The
        // same way that brought the window forward does it, when there is one: the
        // answer may start the next question at once, for another window, whose raise
        // must not be overtaken by this focus on a connection of its own.
        if (present_window_) {
            present_window_(viewport_);
        } else {
            gdk_window_focus(parent, gtk_get_current_event_time());
        }
        g_object_unref(parent);
    }
}

void GtkDialogs::close(Pending& pending, Destroy when) {
    g_signal_handler_disconnect(pending.dialog, pending.handler);
    g_signal_handlers_disconnect_by_data(pending.dialog, &pending);
    g_object_set_data(G_OBJECT(pending.dialog), "orvek-pending", nullptr);
    if (when == Destroy::Now) {
        gtk_widget_destroy(pending.dialog);
    } else {
        // GTK still works on the widget after the signal (the key that answered it).
        // Escape or the window's close button may have GTK destroy the dialog on its
        // own after the response; the reference keeps it valid until then.
        gtk_widget_hide(pending.dialog);
        g_object_ref(pending.dialog);
        g_idle_add(
            [](gpointer dialog) -> gboolean {
                gtk_widget_destroy(GTK_WIDGET(dialog));
                g_object_unref(dialog);
                return G_SOURCE_REMOVE;
            },
            pending.dialog);
    }
    gtk_window_closed();
    if (pending.parent) g_object_unref(pending.parent);
    pending.parent = nullptr;
}

DialogHost::PathAnswer GtkDialogs::open_file(const std::string& title) {
    using Answer = std::optional<std::filesystem::path>;
    if (!gtk_ready()) {
        report_unavailable(title);
        return ready_value<Answer>(std::nullopt);
    }
    GtkWidget* dialog = file_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, title, "_Öffnen");
    auto [pending, receiver] = pending_for<Answer>(dialog, chosen_file);
    show(std::move(pending));
    return std::move(receiver);
}

DialogHost::PathAnswer GtkDialogs::save_file(const std::string& title,
                                             const std::string& suggested_name) {
    using Answer = std::optional<std::filesystem::path>;
    if (!gtk_ready()) {
        report_unavailable(title);
        return ready_value<Answer>(std::nullopt);
    }
    GtkWidget* dialog = file_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, title, "_Speichern");
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog),
                                      valid_utf8(suggested_name).c_str());
    auto [pending, receiver] = pending_for<Answer>(dialog, chosen_file);
    show(std::move(pending));
    return std::move(receiver);
}

Channel<bool>::Receiver GtkDialogs::confirm(const std::string& title, const std::string& text) {
    if (!gtk_ready()) {
        report_unavailable(title);
        return ready_value(false);
    }
    GtkWidget* dialog = message_dialog(GTK_MESSAGE_WARNING, title, text);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Abbrechen", GTK_RESPONSE_CANCEL, "_OK",
                           GTK_RESPONSE_OK, nullptr);
    set_default(dialog, GTK_RESPONSE_OK);
    auto [pending, receiver] = pending_for<bool>(
        dialog, [](GtkWidget*, int response) { return response == GTK_RESPONSE_OK; });
    show(std::move(pending));
    return std::move(receiver);
}

Channel<UnsavedAnswer>::Receiver GtkDialogs::unsaved_changes(const std::string& title, const std::string& text,
                                                             const std::string& document) {
    if (!gtk_ready()) {
        report_unavailable(title);
        return ready_value(UnsavedAnswer::Cancel);
    }
    GtkWidget* dialog = message_dialog(GTK_MESSAGE_WARNING, title, text);
    // The heading and text are the same for every document; the window title names it.
    gtk_window_set_title(GTK_WINDOW(dialog), valid_utf8(document + " – " + title).c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Speichern", RESPONSE_SAVE, "_Verwerfen",
                           RESPONSE_DISCARD, "_Abbrechen", GTK_RESPONSE_CANCEL, nullptr);
    set_default(dialog, RESPONSE_SAVE);
    auto [pending, receiver] = pending_for<UnsavedAnswer>(dialog, [](GtkWidget*, int response) {
        if (response == RESPONSE_SAVE) return UnsavedAnswer::Save;
        if (response == RESPONSE_DISCARD) return UnsavedAnswer::Discard;
        return UnsavedAnswer::Cancel;
    });
    show(std::move(pending));
    return std::move(receiver);
}

Channel<RestoreAnswer>::Receiver GtkDialogs::restore_unsaved(const std::string& title,
                                                             const std::string& text) {
    if (!gtk_ready()) {
        // Asked again at the next start.
        report_unavailable(title);
        return ready_value(RestoreAnswer::Later);
    }
    GtkWidget* dialog = message_dialog(GTK_MESSAGE_QUESTION, title, text);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Verwerfen", RESPONSE_DISCARD, "_Wiederherstellen",
                           RESPONSE_SAVE, nullptr);
    set_default(dialog, RESPONSE_SAVE);
    auto [pending, receiver] = pending_for<RestoreAnswer>(dialog, [](GtkWidget*, int response) {
        if (response == RESPONSE_SAVE) return RestoreAnswer::Restore;
        if (response == RESPONSE_DISCARD) return RestoreAnswer::Discard;
        return RestoreAnswer::Later;
    });
    show(std::move(pending));
    return std::move(receiver);
}

Channel<bool>::Receiver GtkDialogs::error(const std::string& title, const std::string& text) {
    if (!gtk_ready()) {
        // The message must not vanish with the dialog.
        std::fprintf(stderr,
                     "Orvek-Editor: Die Dialoge des Systems (GTK) stehen nicht zur "
                     "Verfügung. %s:\n%s\n",
                     title.c_str(), text.c_str());
        return ready_value(true);
    }
    GtkWidget* dialog = message_dialog(GTK_MESSAGE_ERROR, title, text);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    set_default(dialog, GTK_RESPONSE_OK);
    auto [pending, receiver] =
        pending_for<bool>(dialog, [](GtkWidget*, int) { return true; });
    show(std::move(pending));
    return std::move(receiver);
}

}  // namespace orvek::gui
