// Test program for the GTK dialogs: a real frame with one window asks the dialogs named
// on the command line one after another through GtkDialogs, while the loop keeps
// drawing, and prints what it asked and each answer for gtk_dialogs.sh to check.
//   gtk_dialogs_probe KIND...   KIND: open, save, confirm, unsaved, restore, error
// Lines on standard output:
//   present                         the window is brought forward for a dialog
//   asked N KIND                    the dialog is shown
//   waiting N KIND frames=10        ten frames ran while the dialog was open
//   answer N KIND VALUE frames=F    its answer; F frames ran while it was open
//   done                            all answered; the probe ends when its window closes
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/dialog_task.h"
#include "gui/frame.h"
#include "gui/gtk_dialogs.h"
#include "gui/x11_host.h"

namespace orvek::gui {
namespace {

// The error message's text: a path with spaces and umlauts, a line break, the message.
constexpr const char* ERROR_TEXT =
    "/home/anna/Briefe/Brief an Tante Käthe.txt\nKeine Berechtigung zum Schreiben.";

std::string path_text(const std::optional<std::filesystem::path>& path) {
    return path ? path->string() : std::string("none");
}

std::string unsaved_text(std::optional<UnsavedAnswer> answer) {
    if (!answer) return "none";
    switch (*answer) {
        case UnsavedAnswer::Save: return "save";
        case UnsavedAnswer::Discard: return "discard";
        case UnsavedAnswer::Cancel: return "cancel";
    }
    return "none";
}

std::string restore_text(std::optional<RestoreAnswer> answer) {
    if (!answer) return "none";
    switch (*answer) {
        case RestoreAnswer::Restore: return "restore";
        case RestoreAnswer::Discard: return "discard";
        case RestoreAnswer::Later: return "later";
    }
    return "none";
}

std::string bool_text(std::optional<bool> answer) {
    if (!answer) return "none";
    return *answer ? "yes" : "no";
}

class Probe final : public FrameApp {
public:
    Probe(std::vector<std::string> kinds, GtkDialogs& dialogs)
        : kinds_(std::move(kinds)), dialogs_(dialogs), task_(ask_all()) {}

    void update(Frame& frame) override {
        ++frames_;
        frame.show_viewport(ROOT_VIEWPORT, "Dialogprobe", Size{640, 400}, [&] {
            ImGui::Text("Bilder: %llu", static_cast<unsigned long long>(frames_));
        });
        if (finished_) return;
        RedrawHandle handle = frame.redraw_handle();
        if (task_.poll(Repaint([handle] { handle.request(); }))) {
            finished_ = true;
            std::printf("done\n");
            std::fflush(stdout);
            return;
        }
        // Keeps frames coming while a dialog is open, to show the loop is not held up.
        if (dialogs_.open_count() == 0) return;
        frame.request_redraw_after(0.05);
        if (frames_ - asked_at_ == WAITING_FRAMES) {
            std::printf("waiting %zu %s frames=%llu\n", current_ + 1, kinds_[current_].c_str(),
                        static_cast<unsigned long long>(WAITING_FRAMES));
            std::fflush(stdout);
        }
    }

private:
    static constexpr std::uint64_t WAITING_FRAMES = 10;

    void asked(std::size_t index) {
        current_ = index;
        asked_at_ = frames_;
        std::printf("asked %zu %s\n", index + 1, kinds_[index].c_str());
        std::fflush(stdout);
    }
    void answered(std::size_t index, const std::string& value) {
        std::printf("answer %zu %s %s frames=%llu\n", index + 1, kinds_[index].c_str(),
                    value.c_str(), static_cast<unsigned long long>(frames_ - asked_at_));
        std::fflush(stdout);
    }

    DialogTask<int> ask_all() {
        for (std::size_t i = 0; i < kinds_.size(); ++i) {
            const std::string& kind = kinds_[i];
            if (kind == "open") {
                auto answer = dialogs_.open_file("Dokument öffnen");
                asked(i);
                auto path = co_await answer;
                answered(i, path_text(path ? *path : std::nullopt));
            } else if (kind == "save") {
                auto answer = dialogs_.save_file("Dokument speichern", "Unbenannt.txt");
                asked(i);
                auto path = co_await answer;
                answered(i, path_text(path ? *path : std::nullopt));
            } else if (kind == "confirm") {
                auto answer = dialogs_.confirm(
                    "Datei ersetzen?",
                    "Am gewählten Ziel existiert bereits eine Datei. Möchtest du sie ersetzen?");
                asked(i);
                answered(i, bool_text(co_await answer));
            } else if (kind == "unsaved") {
                auto answer = dialogs_.unsaved_changes(
                    "Ungespeicherte Änderungen",
                    "Möchtest du die Änderungen vor dem Schließen speichern?", "brief.txt");
                asked(i);
                answered(i, unsaved_text(co_await answer));
            } else if (kind == "restore") {
                auto answer = dialogs_.restore_unsaved("Nicht gespeicherte Änderungen wiederherstellen?",
                                                       "• brief.txt\n• Unbenannt");
                asked(i);
                answered(i, restore_text(co_await answer));
            } else if (kind == "error") {
                auto answer = dialogs_.error("Datei konnte nicht gespeichert werden", ERROR_TEXT);
                asked(i);
                answered(i, bool_text(co_await answer));
            } else {
                std::printf("unknown %s\n", kind.c_str());
            }
        }
        co_return 0;
    }

    std::vector<std::string> kinds_;
    GtkDialogs& dialogs_;
    DialogTask<int> task_;
    std::uint64_t frames_ = 0;
    std::uint64_t asked_at_ = 0;  // frame in which the current dialog was asked
    std::size_t current_ = 0;     // index of the current dialog
    bool finished_ = false;
};

}  // namespace
}  // namespace orvek::gui

int main(int argc, char** argv) {
    using namespace orvek::gui;
    FrameOptions options;
    options.app_name = "Dialogprobe";
    options.no_store = true;
    auto frame = Frame::create(options);
    if (!frame) {
        std::fprintf(stderr, "%s\n", frame.error().c_str());
        return 1;
    }
    Frame& f = **frame;
    GtkDialogs dialogs(
        [&f](std::uint64_t) -> std::optional<unsigned long> {
            unsigned long id = x11_window(f.sdl_window(ROOT_VIEWPORT));
            if (id == 0) return std::nullopt;
            return id;
        },
        [&f](std::uint64_t viewport) {
            std::printf("present\n");
            std::fflush(stdout);
            f.focus(viewport, /*raise=*/true);
        });
    Probe probe(std::vector<std::string>(argv + 1, argv + argc), dialogs);
    return f.run(probe);
}
