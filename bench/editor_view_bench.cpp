// Whole headless frames of the editor view over large documents: typing one character
// in the middle (key events, undo record, layout, drawing the visible rows), an idle
// frame, and the frame after Ctrl+End.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "document/unicode.h"
#include "view_bench.h"
#include "editor/editor_view.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "gui/text_system.h"

namespace {

using namespace orvek;
using gui::ROOT_VIEWPORT;
using bench::ViewApp;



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
    ViewApp app(bench::words_document(megabytes(state), 60));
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
    ViewApp app(bench::words_document(megabytes(state), 60));
    to_middle(app);
    for (auto _ : state) app.frame_now();
}
BENCHMARK(BM_IdleFrame)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// Alternating Ctrl+End and Ctrl+Home: each frame jumps to the other end of the document.
void BM_CtrlEndFrame(benchmark::State& state) {
    ViewApp app(bench::words_document(megabytes(state), 60));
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
