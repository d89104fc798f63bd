// Starting and pumping GTK inside the SDL frame loop.
#include "gui/gtk_host.h"

#include "gui/x11_host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <clocale>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvek::gui {

namespace {
// The longest one pump runs GTK's main context while the frame loop waits.
constexpr std::chrono::milliseconds PUMP_SLICE{8};
int open_windows = 0;
bool started = false;
std::string program_class;  // WM_CLASS of GTK's windows; empty for GTK's default

// Watches GDK's X connection from its own thread while the loop sleeps in SDL.
class Waker {
public:
    Waker(int x_fd, std::function<void()> wake)
        : x_fd_(x_fd), signal_fd_(eventfd(0, EFD_CLOEXEC)), wake_(std::move(wake)) {
        if (signal_fd_ >= 0) thread_ = std::thread([this] { watch(); });
    }
    ~Waker() {
        stop_ = true;
        signal();
        if (thread_.joinable()) thread_.join();
        if (signal_fd_ >= 0) close(signal_fd_);
    }
    // After a pump: watch the connection again if the last input woke the loop.
    void rearm() {
        if (fired_.exchange(false)) signal();
    }

private:
    void signal() {
        if (signal_fd_ < 0) return;
        std::uint64_t one = 1;
        (void)!write(signal_fd_, &one, sizeof one);
    }
    void watch() {
        while (!stop_) {
            bool waiting_for_pump = fired_.load();
            pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {x_fd_, POLLIN, 0}};
            // While a wake-up is on its way, only the signal counts: the input stays
            // readable until the main thread has pumped.
            int n = poll(fds, waiting_for_pump ? 1 : 2, -1);
            if (n < 0) continue;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!read(signal_fd_, &count, sizeof count);
                continue;
            }
            if (!waiting_for_pump && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                fired_ = true;
                wake_();
            }
        }
    }

    int x_fd_;
    int signal_fd_;
    std::function<void()> wake_;
    std::atomic<bool> fired_{false};  // wake_ was called; no pump since
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::unique_ptr<Waker> waker;

}  // namespace

void gtk_set_program_class(const std::string& app_id) {
    // The program name is GDK's instance name and, while no application name is set,
    // the name of its group leader window.
    g_set_prgname(app_id.c_str());
    program_class = app_id;
}

bool gtk_ready() {
    static const bool ready = [] {
        // GTK would switch the whole locale; numbers must keep their C formatting.
        gtk_disable_setlocale();
        // GTK's own texts (the file chooser's places and columns) follow the user's
        // language; only message catalogues change, not the formatting of numbers.
        std::setlocale(LC_MESSAGES, "");
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr)) return false;
        started = true;
        // GDK's handler ends the program on errors of its own connection.
        install_x_error_handler();
        if (!program_class.empty()) {
            // GTK's start capitalises the class it derives from the program name, also
            // on the group leader window it has already created.
            gdk_set_program_class(program_class.c_str());
            GdkDisplay* display = gdk_display_get_default();
            GdkWindow* leader = display ? gdk_display_get_default_group(display) : nullptr;
            if (leader && GDK_IS_X11_WINDOW(leader)) {
                XClassHint hint{program_class.data(), program_class.data()};
                XSetClassHint(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(leader),
                              &hint);
            }
        }
        return true;
    }();
    return ready;
}

bool gtk_started() { return started; }

bool gtk_pump() {
    // Only after GTK started: the default main context exists without it, but nothing
    // of ours waits there. A busy context (a print's idle callbacks are always ready)
    // gets a slice of the loop, not all of it.
    auto until = std::chrono::steady_clock::now() + PUMP_SLICE;
    bool more = false;
    while ((more = g_main_context_pending(nullptr))) {
        g_main_context_iteration(nullptr, FALSE);
        if (std::chrono::steady_clock::now() >= until) {
            more = g_main_context_pending(nullptr);
            break;
        }
    }
    if (waker) waker->rearm();
    return more;
}

bool gtk_windows_open() { return open_windows > 0; }
void gtk_window_opened() { ++open_windows; }
void gtk_window_closed() {
    if (open_windows > 0) --open_windows;
}

void gtk_set_waker(std::function<void()> wake) {
    waker.reset();
    if (!wake || !gtk_ready()) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    int fd = ConnectionNumber(gdk_x11_display_get_xdisplay(display));
    waker = std::make_unique<Waker>(fd, std::move(wake));
}

bool gtk_set_clipboard_text(const std::string& text) {
    if (!gtk_ready() || text.size() > static_cast<std::size_t>(G_MAXINT)) return false;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return true;
}

void gtk_store_clipboard() {
    if (!gtk_ready()) return;
    // GTK stores only what it owns and only when a clipboard manager is there.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

namespace {

GdkAtom selection_atom(PasteSource source) {
    switch (source) {
        case PasteSource::Clipboard: return GDK_SELECTION_CLIPBOARD;
        case PasteSource::Primary: return GDK_SELECTION_PRIMARY;
    }
    return GDK_SELECTION_CLIPBOARD;
}

// What our PRIMARY offer hands out; GTK owns it from the offer until it calls the clear
// function (a new offer, a withdrawal, another program's selection).
struct PrimaryOffer {
    std::function<std::optional<std::string>()> text;
};
PrimaryOffer* primary_offer = nullptr;  // the offer that holds PRIMARY, if any

void primary_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
    auto* offer = static_cast<PrimaryOffer*>(user);
    std::optional<std::string> text = offer->text ? offer->text() : std::nullopt;
    // Left without data, the request is refused.
    if (!text || text->size() > static_cast<std::size_t>(G_MAXINT)) return;
    gtk_selection_data_set_text(data, text->data(), static_cast<gint>(text->size()));
}

void primary_clear(GtkClipboard*, gpointer user) {
    auto* offer = static_cast<PrimaryOffer*>(user);
    if (primary_offer == offer) primary_offer = nullptr;
    delete offer;
}

}  // namespace

bool gtk_request_text(PasteSource source, std::function<void(std::string)> done) {
    if (!gtk_ready()) return false;
    auto* callback = new std::function<void(std::string)>(std::move(done));
    gtk_clipboard_request_text(
        gtk_clipboard_get(selection_atom(source)),
        [](GtkClipboard*, const gchar* text, gpointer user) {
            std::unique_ptr<std::function<void(std::string)>> callback(
                static_cast<std::function<void(std::string)>*>(user));
            if (*callback) (*callback)(text ? std::string(text) : std::string());
        },
        callback);
    return true;
}

bool gtk_offer_primary(std::function<std::optional<std::string>()> text) {
    if (!gtk_ready()) return false;
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    auto* offer = new PrimaryOffer{std::move(text)};
    // The previous offer's clear function runs inside this call.
    if (gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_PRIMARY), targets,
                                    static_cast<guint>(count), primary_get, primary_clear, offer)) {
        primary_offer = offer;
    } else {
        delete offer;
    }
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    return primary_offer != nullptr;
}

void gtk_withdraw_primary() {
    if (!primary_offer) return;
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_PRIMARY));
}

bool gtk_owns_primary() { return primary_offer != nullptr; }

}  // namespace orvek::gui
