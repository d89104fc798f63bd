// The editor's start: frame, fonts, application, files from the command line.
#include "app/gui_main.h"

#include <cstdio>
#include <filesystem>

#include "app/editor_app.h"
#include "gui/frame.h"
#include "gui/glyph_atlas.h"
#include "gui/text_system.h"

namespace orvek {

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

    EditorApp app(**frame, &text);
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        EditorWindow& window = i == 1 ? *app.windows.front() : app.add_window();
        app.open_file(window, path);
    }
    // The main window has the focus at the start, also when more files were given.
    app.focused = gui::ROOT_VIEWPORT;
    return (*frame)->run(app);
}

}  // namespace orvek
