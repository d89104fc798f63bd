// A column edit (typing one character on 1,000 carets in the middle of the document) on
// documents of 1, 10 and 50 MB: the edit itself on the editor, the same replacements
// through a whole copy of the document for comparison, and the whole headless frame of
// the editor view that carries the edit out (keys, edit, undo record, layout, drawing).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "view_bench.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "document/transform.h"
#include "document/unicode.h"
#include "editor/column_selection.h"
#include "editor/editor_view.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "gui/text_system.h"

namespace {

using namespace orvek;
using gui::ROOT_VIEWPORT;
using bench::ViewApp;

constexpr std::size_t ROWS = 1000;

// About `bytes` of lines of a dozen words with some emphasis and multi-byte characters.
Document large_document(std::size_t bytes) {
    static const char* const WORDS[] = {"Grüße", "aus", "dem", "Editor", "mit", "Text", "über",
                                        "Straße", "und", "Zeichen", "ɑ̃", "α→β", "wieder"};
    Document doc;
    doc.text.reserve(bytes + 64);
    doc.styles.reserve(bytes + 64);
    for (std::size_t n = 0; doc.text.size() < bytes; ++n) {
        push(doc, WORDS[n % 13], n % 7 == 0 ? BOLD : n % 11 == 0 ? ITALIC : 0);
        push(doc, n % 12 == 11 ? "\n" : " ", 0);
    }
    return doc;
}

// Carets at the starts of ROWS lines from the middle of the text on.
std::vector<ByteRange> middle_carets(std::string_view text) {
    std::vector<ByteRange> carets;
    for (std::size_t at = text.find('\n', text.size() / 2); at != std::string::npos && carets.size() < ROWS;
         at = text.find('\n', at + 1))
        carets.emplace_back(at + 1, at + 1);
    return carets;
}

ColumnSelection caret_column(std::vector<ByteRange> carets) {
    ColumnSelection column;
    column.ranges = std::move(carets);
    column.from_keys = true;
    return column;
}

std::size_t megabytes(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)) << 20; }

void BM_ColumnEdit(benchmark::State& state) {
    Editor editor;
    editor.document = large_document(megabytes(state));
    editor.column_selection = caret_column(middle_carets(editor.document.text));
    ColumnKeys keys;
    keys.typed = "x";
    for (auto _ : state) apply_column_keys(editor, keys);
    if (editor.undo.size() != static_cast<std::size_t>(state.iterations())) state.SkipWithError("one step per edit");
}
BENCHMARK(BM_ColumnEdit)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// The same replacements through a new whole document and its comparison with the old.
void BM_ColumnEditThroughAWholeCopy(benchmark::State& state) {
    Document doc = large_document(megabytes(state));
    std::vector<Match> matches;
    for (const ByteRange& r : middle_carets(doc.text)) matches.push_back(Match{"x", r.first, r.second});
    for (auto _ : state) {
        Document replaced = with_replacements(doc, matches);
        benchmark::DoNotOptimize(between(doc, replaced));
    }
}
BENCHMARK(BM_ColumnEditThroughAWholeCopy)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);


// The frame that types on 1,000 carets; the view shows the first of them.
void BM_ColumnEditFrame(benchmark::State& state) {
    ViewApp app(large_document(megabytes(state)));
    app.frame_now();
    std::vector<ByteRange> carets = middle_carets(app.editor.document.text);
    app.request = carets.front().first;
    for (int i = 0; i < 3; ++i) app.frame_now();
    app.editor.column_selection = caret_column(carets);
    app.frame_now();
    for (auto _ : state) {
        app.push_text("x");
        app.frame_now();
    }
    if (app.editor.undo.size() != static_cast<std::size_t>(state.iterations()) ||
        !app.editor.column_selection || app.editor.column_selection->ranges.size() != ROWS)
        state.SkipWithError("one column edit per frame");
}
BENCHMARK(BM_ColumnEditFrame)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
