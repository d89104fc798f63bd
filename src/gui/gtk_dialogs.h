// The native dialogs of the program: GTK 3 file choosers and message dialogs, shown
// without a nested main loop while the frame loop keeps drawing. The answer is sent
// from GTK's "response" signal, which the frame loop's `gtk_pump` delivers; the channel
// then wakes the waiting routine.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/dialog_host.h"

namespace orvek::gui {

class GtkDialogs final : public DialogHost {
public:
    // The X11 id of the window with this viewport id, asked each time one of its
    // dialogs opens (the window may not exist yet when this object is made). None
    // shows the dialogs without a parent.
    using ParentWindow = std::function<std::optional<unsigned long>(std::uint64_t viewport)>;
    // Brings the window with this viewport id to the front and gives it the keyboard,
    // right before one of its dialogs opens; the dialog then opens over it.
    using PresentWindow = std::function<void(std::uint64_t viewport)>;

    // The dialogs of the window `viewport` (the main window's id by default). GTK is
    // started with the first dialog. When it cannot start, every dialog is answered at
    // once as cancelled and a message goes to standard error.
    explicit GtkDialogs(ParentWindow parent_window, PresentWindow present_window = {},
                        std::uint64_t viewport = ~std::uint64_t{0});
    // Dialogs still open are closed; their routines receive no value.
    ~GtkDialogs() override;
    GtkDialogs(const GtkDialogs&) = delete;
    GtkDialogs& operator=(const GtkDialogs&) = delete;

    PathAnswer open_file(const std::string& title) override;
    PathAnswer save_file(const std::string& title, const std::string& suggested_name) override;
    Channel<bool>::Receiver confirm(const std::string& title, const std::string& text) override;
    Channel<UnsavedAnswer>::Receiver unsaved_changes(const std::string& title, const std::string& text,
                                                     const std::string& document) override;
    Channel<RestoreAnswer>::Receiver restore_unsaved(const std::string& title,
                                                     const std::string& text) override;
    Channel<bool>::Receiver error(const std::string& title, const std::string& text) override;
    // Dialogs of their own for another window, with the same way to find parents.
    std::shared_ptr<DialogHost> for_window(std::uint64_t viewport) override;

    // Dialogs shown and not yet answered.
    std::size_t open_count() const { return open_.size(); }

    // One open dialog: its widget, the parent it is attached to and how its response
    // becomes the channel's value. Defined in the implementation.
    struct Pending;

private:
    void show(std::unique_ptr<Pending> pending);
    void finish(Pending& pending, int response);
    enum class Destroy { Now, AfterEvent };
    void close(Pending& pending, Destroy when);
    static void on_response(void* dialog, int response, void* data);

    ParentWindow parent_window_;
    PresentWindow present_window_;
    std::uint64_t viewport_;
    std::list<std::unique_ptr<Pending>> open_;
};

}  // namespace orvek::gui
