// Shows one of the editor's dialogs over an editor view in a real window, for looking
// at them (screenshots under a virtual display). Not a test: it runs until closed.
//   dialogs_preview search | font | spacing | alignment | palette[0-4]
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "app/palette_window.h"
#include "editor/editor_view.h"
#include "gui/frame.h"
#include "gui/glyph_atlas.h"
#include "gui/text_system.h"
#include "layout/layout_dialog.h"
#include "search/dialog.h"

namespace {

using namespace orvek;
using gui::ROOT_VIEWPORT;

// Used both as the window's first size and as the size of the root viewport.
constexpr gui::Size SIZE{900, 520};

class PreviewApp : public gui::FrameApp {
public:
    PreviewApp(std::string what, gui::TextSystem& text) : what(std::move(what)), text(text) {
        // One plain run (style 0). "Haus" appears several times so that the search dialog has
        // matches to show. The Greek and phonetic letters are there to exercise the palette and
        // the fonts.
        push(editor.document,
             "Das Haus am See ist alt.\nDie Maus wohnt im Haus, das Boot liegt am Steg.\n"
             "Ein Haus ohne Dach ist kein Haus.\nGriechisch: α β γ, Zeichen: ɑ̃ → ∀\n",
             0);
        // "paletteN" picks page N: what[7] - '0' is clamped to 0 to 4, so "palette9" gives 4.
        // Plain "palette" has 7 characters and keeps the default.
        if (this->what.size() == 8 && this->what.starts_with("palette")) {
            palette = static_cast<std::size_t>(std::clamp(this->what[7] - '0', 0, 4));
        }
        if (this->what == "search") {
            // Opens the dialog on the document's text, fills in a query and a replacement, and
            // runs the search at once so that the matches show.
            dialog = search::open_dialog(editor.document.text.str(), std::nullopt);
            dialog->query = "Haus";
            dialog->replace_with = "Boot";
            dialog->show_replaced = true;
            dialog->run_search({});
        }
    }

    void update(gui::Frame& f) override {
        // The palette window shows only for "palette…" and only while `palette` is set. Closing it
        // resets `palette`, so it stays closed in later frames.
        if (what.starts_with("palette") && palette) {
            PaletteFrame result = show_palette_window(f, ROOT_VIEWPORT, *palette, &text);
            if (result.close) palette.reset();
        }
        f.show_viewport(ROOT_VIEWPORT, "Vorschau – Orvek-Editor", SIZE, [&] {
            EditorViewContext context;
            context.viewport = ROOT_VIEWPORT;
            context.text_area = &text_area;
            context.input = &f.input(ROOT_VIEWPORT);
            context.text = &text;
            context.time = f.time();
            context.set_clipboard = [&f](const std::string& s) { f.set_clipboard_text(s); };
            context.repaint_after = [&f](double s) { f.request_redraw_after(s); };
            gui::Size size = f.viewport_size(ROOT_VIEWPORT);
            // The editor fills the whole viewport, and the dialogs below are drawn over it.
            show_editor(editor, context, ImRect(ImVec2(0, 0), ImVec2(size.width, size.height)), layout, std::nullopt);
            if (dialog) {
                // The dialog gets the whole viewport as its area, a callback that asks the frame
                // to redraw, and the editor's text area.
                search::DialogContext dc{ROOT_VIEWPORT, {0, 0, size.width, size.height},
                                         [h = f.redraw_handle()] { h.request(); }, text_area ? &*text_area : nullptr};
                search::Dialog::show(*dialog, dc);
            }
            // "font", "spacing" and "alignment" open the matching page of the layout dialog; any
            // other word opens none.
            auto page = what == "font"      ? std::optional(LayoutDialog::Font)
                        : what == "spacing" ? std::optional(LayoutDialog::LineSpacing)
                        : what == "alignment" ? std::optional(LayoutDialog::Alignment)
                                              : std::nullopt;
            if (page) layout_dialog(layout, ROOT_VIEWPORT, *page);
        });
        // Called once after each frame's drawing.
        text.end_frame();
    }

    std::string what;
    gui::TextSystem& text;
    Editor editor;
    TextAreaState text_area;
    Layout layout;
    std::optional<search::Dialog> dialog;
    std::optional<std::size_t> palette = 4;  // "Griechisch"
};

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the dialog to show, is accepted; anything else prints the usage and
    // exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialogs_preview search|font|spacing|alignment|palette[0-4]\n");
        return 2;
    }
    gui::FrameOptions options;
    options.no_store = true;
    options.initial_size = SIZE;
    auto frame = gui::Frame::create(options);
    // When the window cannot be created, the error is printed and the program exits with 1.
    if (!frame) {
        std::fprintf(stderr, "%s\n", frame.error().c_str());
        return 1;
    }
    gui::TextSystem text(gui::default_font_definitions());
    gui::install_fonts(text);
    (*frame)->set_before_render([&text] {
        if (gui::GlyphAtlas* atlas = text.atlas()) atlas->upload_texture();
    });
    PreviewApp app(argv[1], text);
    return (*frame)->run(app);
}
