// What the benchmarks of whole headless frames share: documents of a given size, and an
// application that shows one editor view over the real SDL event queue.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "editor/editor_view.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "gui/text_system.h"

namespace orvek::bench {

// About `bytes` of words with mixed emphasis and multi-byte characters; a line feed
// after every `line_words` words (0: none, one paragraph).
inline Document words_document(std::size_t bytes, std::size_t line_words) {
    static const char* const WORDS[] = {"Grüße", "aus", "dem", "Editor", "mit", "Text", "über",
                                        "Straße", "und", "Zeichen", "ɑ̃", "α→β", "wieder"};
    Document doc;
    doc.text.reserve(bytes + 64);
    doc.styles.reserve(bytes + 64);
    std::size_t n = 0;
    while (doc.text.size() < bytes) {
        Style style = n % 7 == 0 ? BOLD : n % 11 == 0 ? ITALIC : n % 13 == 0 ? UNDERLINE : n % 29 == 0 ? SMALL_CAPS : 0;
        push(doc, WORDS[n % 13], style);
        push(doc, line_words && n % line_words == line_words - 1 ? "\n" : " ", 0);
        ++n;
    }
    return doc;
}

// A headless frame without store, or the process ends.
inline std::unique_ptr<gui::Frame> headless_frame() {
    gui::FrameOptions options;
    options.headless = true;
    options.no_store = true;
    auto created = gui::Frame::create(options);
    if (!created) std::abort();
    return std::move(*created);
}

// Typed text for the main window, as SDL delivers it.
inline void push_text(gui::Frame& frame, const char* s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = frame.sdl_window_id(gui::ROOT_VIEWPORT);
    std::snprintf(e.text.text, sizeof e.text.text, "%s", s);
    SDL_PushEvent(&e);
}

// A key pressed and released in the main window.
inline void push_key(gui::Frame& frame, SDL_Keycode sym, Uint16 mod) {
    for (bool pressed : {true, false}) {
        SDL_Event e{};
        e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = frame.sdl_window_id(gui::ROOT_VIEWPORT);
        e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
}

// One editor view filling a 1000 × 800 main window.
class ViewApp : public gui::FrameApp {
public:
    explicit ViewApp(Document document) {
        gui::install_fonts(text);
        editor.document = std::move(document);
    }

    void update(gui::Frame& f) override {
        f.show_viewport(gui::ROOT_VIEWPORT, "Bench", {1000, 800}, [&] {
            EditorViewContext context;
            context.viewport = gui::ROOT_VIEWPORT;
            context.text_area = &text_area;
            context.input = &f.input(gui::ROOT_VIEWPORT);
            context.text = &text;
            context.time = f.time();
            context.repaint_after = [](double) {};
            show_editor(editor, context, ImRect(ImVec2(0, 0), ImVec2(1000, 800)), layout,
                        std::exchange(request, std::nullopt));
        });
        text.end_frame();
    }

    void frame_now() {
        frame->pump_events();
        frame->run_frame(*this);
    }
    void push_text(const char* s) { bench::push_text(*frame, s); }
    void push_key(SDL_Keycode sym, Uint16 mod) { bench::push_key(*frame, sym, mod); }

    std::unique_ptr<gui::Frame> frame = headless_frame();
    gui::TextSystem text{gui::default_font_definitions()};
    Editor editor;
    TextAreaState text_area;  // the window's text-area state
    Layout layout;
    std::optional<std::size_t> request;
};

}  // namespace orvek::bench
