// Whole headless frames of the editor view: typing one character in the middle of a
// document that is a single paragraph (a pasted book, a minified page, a log line) and
// of one of short lines, at 1, 2, 10 and 50 MB. The counter peak_mb is the process's
// peak resident memory so far: run one size alone (--benchmark_filter) to read it for
// that size.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

// About `bytes` of words with mixed emphasis and multi-byte characters; a line feed
// after every `line_words` words (0: none, one paragraph).
Document words_document(std::size_t bytes, std::size_t line_words) {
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

class ViewApp : public gui::FrameApp {
public:
    ViewApp(std::size_t bytes, std::size_t line_words) {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        auto created = gui::Frame::create(options);
        if (!created) std::abort();
        frame = std::move(*created);
        gui::install_fonts(text);
        editor.document = words_document(bytes, line_words);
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

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// range(0): megabytes; range(1): words per line, 0 for a single paragraph.
void BM_TypingInTheMiddle(benchmark::State& state) {
    ViewApp app(static_cast<std::size_t>(state.range(0)) << 20, static_cast<std::size_t>(state.range(1)));
    app.frame_now();
    std::size_t middle = app.editor.document.text.size() / 2;
    while (middle > 0 && !unicode::is_char_start(static_cast<unsigned char>(app.editor.document.text[middle]))) --middle;
    app.request = middle;
    for (int i = 0; i < 3; ++i) app.frame_now();
    const std::size_t bytes_before = app.editor.document.text.size();
    for (auto _ : state) {
        app.push_text("x");
        app.frame_now();
    }
    if (app.editor.document.text.size() != bytes_before + static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a character per frame");
    state.counters["peak_mb"] = peak_megabytes();
}
BENCHMARK(BM_TypingInTheMiddle)
    ->ArgsProduct({{1, 2, 10, 50}, {0, 8}})
    ->ArgNames({"mb", "line_words"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
