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
#include "view_bench.h"
#include "editor/editor_view.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "gui/text_system.h"

namespace {

using namespace orvek;
using gui::ROOT_VIEWPORT;
using bench::ViewApp;



double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// range(0): megabytes; range(1): words per line, 0 for a single paragraph.
void BM_TypingInTheMiddle(benchmark::State& state) {
    ViewApp app(bench::words_document(static_cast<std::size_t>(state.range(0)) << 20, static_cast<std::size_t>(state.range(1))));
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
