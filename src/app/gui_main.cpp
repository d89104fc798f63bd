// The editor's start: frame, fonts, native dialogs, the application object, and one
// window per file named on the command line.
#include "app/gui_main.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/editor_app.h"
#include "app/recent_files.h"
#include "gui/frame.h"
#include "gui/glyph_atlas.h"
#include "gui/gtk_dialogs.h"
#include "gui/x11_host.h"
#include "gui/text_system.h"

namespace orvek {

namespace {

// A hang-up (the terminal or the session went away) is handled like SIGTERM, which SDL
// turns into a request to close the main window: unsaved documents are asked about,
// never written or dropped unasked.
void hang_up(int) { std::raise(SIGTERM); }

}  // namespace

int gui_main(int argc, char** argv) {
    auto frame = gui::Frame::create(gui::FrameOptions{});
    if (!frame) {
        std::fprintf(stderr, "Orvek-Editor: %s\n", frame.error().c_str());
        return 1;
    }
    gui::TextSystem text(gui::default_font_definitions());
    gui::install_fonts(text);
    (*frame)->set_before_render([&text] {
        if (gui::GlyphAtlas* atlas = text.atlas()) atlas->upload_texture();
    });

    gui::Frame& f = **frame;
    struct sigaction action {};
    action.sa_handler = hang_up;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
    auto dialogs = std::make_shared<gui::GtkDialogs>(
        [&f](std::uint64_t viewport) -> std::optional<unsigned long> {
            if (!f.viewport_exists(viewport)) return std::nullopt;
            unsigned long id = gui::x11_window(f.sdl_window(viewport));
            if (id == 0) return std::nullopt;
            return id;
        },
        [&f](std::uint64_t viewport) { f.focus(viewport, /*raise=*/true); });
    EditorApp app(f, &text, dialogs);
    recovery::Options recovery_options;
    recovery_options.folder = recovery::default_folder();
    recovery_options.wake = [handle = f.redraw_handle()] { handle.request(); };
    app.recovery = std::make_unique<RecoveryLink>(std::move(recovery_options), dialogs);
    // Each file in its own window, the first in the main window; each is recorded in
    // the recent files once it has been read. A relative name is made absolute here, so
    // the recent files, a recovered snapshot and every later save name the same file
    // whatever folder a later start runs in; the title shows the file name as before.
    for (int i = 1; i < argc; ++i) {
        EditorWindow& window = i == 1 ? *app.windows.front() : app.add_window();
        app.open_path(window, absolute_path(std::filesystem::path(argv[i])));
    }
    // The main window has the focus at the start, also when more files were given.
    app.focused = gui::ROOT_VIEWPORT;
    // Unsaved documents of an editor that ended without saving them are offered now.
    app.recovery->offer_orphans();
    return f.run(app);
}

}  // namespace orvek
