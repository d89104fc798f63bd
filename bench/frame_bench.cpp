// Headless frames of the editor: the cost of one frame when nothing happens, and of a
// frame that draws the visible part of a large document.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/editor_app.h"
#include "gui/frame.h"
#include "gui/text_system.h"

namespace {

using namespace orvek;

std::unique_ptr<gui::Frame> headless_frame() {
    gui::FrameOptions options;
    options.headless = true;
    options.no_store = true;
    auto frame = gui::Frame::create(options);
    if (!frame) std::abort();
    return std::move(*frame);
}

// About `bytes` of German prose in paragraphs of a few lines, with some emphasis.
Document large_document(std::size_t bytes) {
    static const char* const WORDS[] = {"Grüße", "aus", "dem", "Editor", "mit", "Text",
                                        "über", "Straße", "und", "Zeichen", "ɑ̃", "α→β"};
    Document doc;
    std::size_t n = 0;
    while (doc.text.size() < bytes) {
        Style style = n % 17 == 0 ? BOLD : n % 23 == 0 ? ITALIC : n % 29 == 0 ? OVERLINE : 0;
        push(doc, WORDS[n % 12], style);
        push(doc, n % 90 == 89 ? "\n\n" : " ", 0);
        ++n;
    }
    return doc;
}

struct Setup {
    std::unique_ptr<gui::Frame> frame = headless_frame();
    gui::TextSystem text{gui::default_font_definitions()};
    std::unique_ptr<EditorApp> app;

    Setup() {
        gui::install_fonts(text);
        // The frames measured here open no dialog.
        app = std::make_unique<EditorApp>(*frame, &text, nullptr);
    }
};

void BM_IdleFrame(benchmark::State& state) {
    Setup s;
    s.app->windows.front()->editor.status = "Datei geöffnet: /home/nutzer/brief.txt";
    for (int i = 0; i < 5; ++i) s.frame->run_frame(*s.app);
    for (auto _ : state) s.frame->run_frame(*s.app);
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

// Every frame after the first: the document is laid out already, only its visible
// rows are drawn.
void BM_DocumentFrame(benchmark::State& state) {
    Setup s;
    s.app->windows.front()->editor.document =
        large_document(static_cast<std::size_t>(state.range(0)) << 20);
    s.frame->run_frame(*s.app);
    for (auto _ : state) s.frame->run_frame(*s.app);
    state.SetLabel(std::to_string(state.range(0)) + " MB");
}
BENCHMARK(BM_DocumentFrame)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// The first frame after a document arrived: finding its paragraphs and laying out the
// visible ones.
void BM_DocumentFirstFrame(benchmark::State& state) {
    Document doc = large_document(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Setup>();
        s->app->windows.front()->editor.document = doc;
        state.ResumeTiming();
        s->frame->run_frame(*s->app);
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(state.range(0)) + " MB");
}
BENCHMARK(BM_DocumentFirstFrame)->Arg(10)->Arg(50)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
