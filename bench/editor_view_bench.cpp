// Whole headless frames of the editor view over large documents: typing one character
// in the middle (key events, undo record, layout, drawing the visible rows), an idle
// frame, and the frame after Ctrl+End.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "document/unicode.h"
#include "editor/editor_view.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "gui/text_system.h"

namespace {

using namespace orvek;
using gui::ROOT_VIEWPORT;

// About `bytes` of paragraphs with mixed emphasis and some multi-byte characters.
Document large_document(std::size_t bytes) {
    static const char* const WORDS[] = {"Grüße", "aus", "dem", "Editor", "mit", "Text", "über",
                                        "Straße", "und", "Zeichen", "ɑ̃", "α→β", "wieder"};
    Document doc;
    doc.text.reserve(bytes + 64);
    doc.styles.reserve(bytes + 64);
    std::size_t n = 0;
    while (doc.text.size() < bytes) {
        Style style = n % 7 == 0 ? BOLD : n % 11 == 0 ? ITALIC : n % 13 == 0 ? UNDERLINE : n % 29 == 0 ? SMALL_CAPS : 0;
        push(doc, WORDS[n % 13], style);
        push(doc, n % 60 == 59 ? "\n" : " ", 0);
        ++n;
    }
    return doc;
}

class ViewApp : public gui::FrameApp {
public:
    explicit ViewApp(std::size_t bytes) {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        auto created = gui::Frame::create(options);
        if (!created) std::abort();
        frame = std::move(*created);
        gui::install_fonts(text);
        editor.document = large_document(bytes);
        gui::TextEditState::forget(gui::text_edit_id(ROOT_VIEWPORT));
    }

    void update(gui::Frame& f) override {
        f.show_viewport(ROOT_VIEWPORT, "Bench", {1000, 800}, [&] {
            EditorViewContext context;
            context.viewport = ROOT_VIEWPORT;
            context.input = &f.input(ROOT_VIEWPORT);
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
    void push_key(SDL_Keycode sym, Uint16 mod) {
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = sym;
            e.key.keysym.mod = mod;
            SDL_PushEvent(&e);
        }
    }
    void push_text(const char* s) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", s);
        SDL_PushEvent(&e);
    }

    std::unique_ptr<gui::Frame> frame;
    gui::TextSystem text{gui::default_font_definitions()};
    Editor editor;
    Layout layout;
    std::optional<std::size_t> request;
};

std::size_t megabytes(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)) << 20; }

// The cursor in the middle of the document, the view scrolled there.
void to_middle(ViewApp& app) {
    app.frame_now();
    std::size_t middle = app.editor.document.text.size() / 2;
    while (middle > 0 && !unicode::is_char_start(static_cast<unsigned char>(app.editor.document.text[middle]))) --middle;
    app.request = middle;
    for (int i = 0; i < 3; ++i) app.frame_now();
}

void BM_TypingFrame(benchmark::State& state) {
    ViewApp app(megabytes(state));
    to_middle(app);
    std::size_t before = app.editor.document.text.size();
    for (auto _ : state) {
        app.push_text("x");
        app.frame_now();
    }
    if (app.editor.document.text.size() != before + static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a character per frame");
    if (app.editor.undo.empty()) state.SkipWithError("typing is recorded");
}
BENCHMARK(BM_TypingFrame)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_IdleFrame(benchmark::State& state) {
    ViewApp app(megabytes(state));
    to_middle(app);
    for (auto _ : state) app.frame_now();
}
BENCHMARK(BM_IdleFrame)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// Alternating Ctrl+End and Ctrl+Home: each frame jumps to the other end of the document.
void BM_CtrlEndFrame(benchmark::State& state) {
    ViewApp app(megabytes(state));
    to_middle(app);
    bool end = true;
    for (auto _ : state) {
        app.push_key(end ? SDLK_END : SDLK_HOME, KMOD_LCTRL);
        app.frame_now();
        end = !end;
    }
}
BENCHMARK(BM_CtrlEndFrame)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
