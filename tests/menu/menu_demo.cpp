// A window with the editor's menu bar and nothing else, for looking at the menus:
//   menu_demo [MENU [SUBMENU]] [--width POINTS]
// opens MENU (a top-level title) and then SUBMENU inside it by moving the pointer there
// as a user would, and prints every command the menus queue to standard output.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/frame.h"
#include "gui/glyph_atlas.h"
#include "gui/text_system.h"
#include "menu/menu_target.h"

namespace {

using namespace orvek;

// Reduces each queued action to the name of its kind for printing; any kind not tested above
// prints as MenuWillOpen.
const char* describe(const MenuAction& action) {
    if (action.is<MenuAction::File>()) return "File";
    if (action.is<MenuAction::SetLayout>()) return "SetLayout";
    if (action.is<MenuAction::Mark>()) return "Mark";
    if (action.is<MenuAction::ChangeCase>()) return "ChangeCase";
    if (action.is<MenuAction::Characters>()) return "Characters";
    if (action.is<MenuAction::InsertCharacter>()) return "InsertCharacter";
    if (action.is<MenuAction::PinCharacters>()) return "PinCharacters";
    if (action.is<MenuAction::OpenSearchDialog>()) return "OpenSearchDialog";
    if (action.is<MenuAction::Quit>()) return "Quit";
    return "MenuWillOpen";
}

class Demo : public gui::FrameApp {
public:
    // The menu target is installed with a callback that asks the frame to redraw and is given
    // sample recent files; hiding the menu bar minimises the window.
    Demo(gui::Frame& frame, gui::TextSystem& text) : frame_(frame) {
        Layout layout;
        menu = MenuTarget::install([&frame] { frame.request_redraw(); }, layout);
        menu->set_text_system(&text);
        menu->update_recent_files({"/home/anna/Briefe/brief.txt", "/tmp/notizen.html", "/"});
        menu->bar().on_hide = [&frame] { SDL_MinimizeWindow(frame.sdl_window(gui::ROOT_VIEWPORT)); };
    }

    void update(gui::Frame& f) override {
        // Every queued action is printed and flushed at once, before the menus draw, so a reader
        // of standard output sees each command as it happens. Quit also closes the root viewport.
        while (auto action = menu->take_action()) {
            std::printf("%s\n", describe(*action));
            std::fflush(stdout);
            if (action->is<MenuAction::Quit>()) f.close(gui::ROOT_VIEWPORT);
        }
        gui::Size size = f.viewport_size(gui::ROOT_VIEWPORT);
        // The menus are drawn inside the window: its height bounds them as well.
        double usable = std::min<double>(gui::screen_visible_height().value_or(size.height), size.height);
        // A --width above 0 replaces the window width when the menus are laid out.
        menu->update_character_menus(width > 0 ? width : size.width, usable);
        menu->handle_keys(view, f.input(gui::ROOT_VIEWPORT));
        f.show_viewport(gui::ROOT_VIEWPORT, "Menü – Orvek-Editor", {900, 600}, [&] {
            // draw returns the y where the menu bar ends; the content text sits 12 points below it
            // and 12 from the left.
            float top = menu->draw(view, f.input(gui::ROOT_VIEWPORT));
            ImGui::SetCursorPos(ImVec2(12, top + 12));
            ImGui::TextUnformatted("Inhalt des Fensters unter der Menüleiste");
        });
        menu->end_frame();
        steer();
    }

    // Moves the pointer onto the wanted titles, one step per frame, as a user would.
    void steer() {
        // Step 0 aims at the top-level menu and step 1 at the submenu; after that, or when the
        // name is empty, steering stops.
        const std::string* wanted = step_ == 0 ? &open_menu : step_ == 1 ? &open_submenu : nullptr;
        if (!wanted || wanted->empty()) return;
        auto rect = view.rect_of(*wanted);
        // A title with no known rectangle leaves the step unchanged, so it is tried again on a
        // later frame.
        if (!rect) return;
        SDL_Window* window = frame_.sdl_window(gui::ROOT_VIEWPORT);
        auto c = rect->center();
        SDL_WarpMouseInWindow(window, static_cast<int>(c.x), static_cast<int>(c.y));
        // Only the top-level title gets a click; the submenu is reached by moving the pointer
        // alone.
        if (step_ == 0) {
            push_click(c);
        }
        ++step_;
        // Asks for a frame 0.2 seconds later, in which the next step is taken.
        frame_.request_redraw_after(0.2);
    }

    void push_click(gui::Point at) {
        // The press and release are queued together, with no frame between them, so the next pump
        // delivers both.
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = frame_.sdl_window_id(gui::ROOT_VIEWPORT);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<int>(at.x);
            e.button.y = static_cast<int>(at.y);
            SDL_PushEvent(&e);
        }
    }

    std::unique_ptr<MenuTarget> menu;
    gui::MenuBarView view;
    std::string open_menu;
    std::string open_submenu;
    float width = 0;

private:
    gui::Frame& frame_;
    int step_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    gui::FrameOptions options;
    options.initial_size = {900, 600};
    options.no_store = true;
    auto frame = gui::Frame::create(options);
    if (!frame) {
        std::fprintf(stderr, "%s\n", frame.error().c_str());
        return 1;
    }
    gui::TextSystem text(gui::default_font_definitions());
    gui::install_fonts(text);
    (*frame)->set_before_render([&text] {
        // Before each render, the atlas texture is uploaded whenever the TextSystem has an atlas.
        if (gui::GlyphAtlas* atlas = text.atlas()) atlas->upload_texture();
    });
    Demo demo(**frame, text);
    // --width takes the next argument as its number. The first other argument names the menu, and
    // any later ones set the submenu, with the last one winning.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
            demo.width = std::stof(argv[++i]);
        } else if (demo.open_menu.empty()) {
            demo.open_menu = argv[i];
        } else {
            demo.open_submenu = argv[i];
        }
    }
    return (*frame)->run(demo);
}
