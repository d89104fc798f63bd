// Whole headless frames of the application with its menu bar drawn, over documents of
// 1, 10, 50 and 200 MB: an idle frame and a frame that types one character in the
// middle, in short lines and in a document that is one paragraph.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/editor_app.h"
#include "no_dialogs.h"
#include "view_bench.h"
#include "document/unicode.h"
#include "gui/text_system.h"
#include "spell/session.h"

namespace {

using namespace orvek;
using gui::ROOT_VIEWPORT;


struct Bench {
    // `line_words`: words per line, 0 for one paragraph.
    Bench(std::size_t bytes, std::size_t line_words) {
        frame = bench::headless_frame();
        gui::install_fonts(text);
        app = std::make_unique<EditorApp>(*frame, &text, std::make_shared<NoDialogs>());
        Editor& editor = app->windows.front()->editor;
        editor.document = bench::words_document(bytes, line_words);
        editor.mark_saved();
        frame->run_frame(*app);
        std::size_t middle = editor.document.text.size() / 2;
        while (middle > 0 && !unicode::is_char_start(static_cast<unsigned char>(editor.document.text[middle])))
            --middle;
        app->windows.front()->cursor_request = middle;
        for (int i = 0; i < 4; ++i) frame->run_frame(*app);
    }
    void frame_now() {
        frame->pump_events();
        frame->run_frame(*app);
    }
    void push_text(const char* s) { bench::push_text(*frame, s); }

    std::unique_ptr<gui::Frame> frame;
    gui::TextSystem text{gui::default_font_definitions()};
    std::unique_ptr<EditorApp> app;
};

std::size_t megabytes(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)) << 20; }

void BM_AppIdleFrame(benchmark::State& state) {
    Bench b(megabytes(state), 60);
    for (auto _ : state) b.frame_now();
}
BENCHMARK(BM_AppIdleFrame)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// range(0): megabytes; range(1): words per line (0: one paragraph).
void BM_AppTypingFrame(benchmark::State& state) {
    Bench b(megabytes(state), static_cast<std::size_t>(state.range(1)));
    const Document& doc = b.app->windows.front()->editor.document;
    std::size_t before = doc.text.size();
    for (auto _ : state) {
        b.push_text("x");
        b.frame_now();
    }
    if (doc.text.size() != before + static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a character per frame");
}
BENCHMARK(BM_AppTypingFrame)
    ->ArgsProduct({{1, 10, 50, 200}, {60, 0}})
    ->ArgNames({"mb", "line_words"})
    ->Unit(benchmark::kMillisecond);

// Typing frames with the spelling check on and off (argument 1: on): what checking the
// visible paragraphs adds to a keystroke (the goal: at most 1 ms CPU). The typed word is a
// new one every frame, so its paragraph is checked anew each time.
void BM_AppTypingFrameSpelling(benchmark::State& state) {
    spell::Session& spelling = spell::Session::program();
    if (!spelling.dictionary()) {
        state.SkipWithError(spelling.problem().c_str());
        return;
    }
    spelling.set_checking(state.range(1) != 0);
    Bench b(megabytes(state), static_cast<std::size_t>(state.range(2)));
    // As LaTeX source: the lines above the screen are read for math still open there.
    if (state.range(3)) b.app->windows.front()->editor.path = std::filesystem::path("/tmp/bench.tex");
    for (auto _ : state) {
        b.push_text("x");
        b.frame_now();
    }
    spelling.set_checking(true);
}
BENCHMARK(BM_AppTypingFrameSpelling)
    ->ArgsProduct({{1, 50}, {0, 1}, {60, 0}, {0, 1}})
    ->ArgNames({"mb", "spelling", "line_words", "latex"})
    ->Unit(benchmark::kMillisecond);

// Prose of words that no dictionary was asked about before: every word is made of
// syllables chosen by the digits of its own number, so none repeats.
Document fresh_words_document(std::size_t bytes) {
    static const char* const SYLLABLES[] = {"ka", "ber", "lin", "so", "mu", "ter", "gel", "fan",
                                            "dro", "wis", "pel", "quo", "ran", "tu", "hei", "schu"};
    Document doc;
    doc.text.reserve(bytes + 64);
    doc.styles.reserve(bytes + 64);
    for (std::size_t n = 0; doc.text.size() < bytes; ++n) {
        std::string word;
        for (std::size_t digits = n + 16 * 16; digits > 0; digits /= 16) word += SYLLABLES[digits % 16];
        push(doc, word, 0);
        push(doc, n % 12 == 11 ? "\n" : " ", 0);
    }
    return doc;
}

// A screen full of words not checked before (argument 1: the check on): each iteration
// jumps 256 KB further into a 20 MB document of words never seen, and draws the frames
// that place the view there. The difference between on and off is what checking a fresh
// screen costs (the goal: within 50 ms).
void BM_AppFreshScreenSpelling(benchmark::State& state) {
    spell::Session& spelling = spell::Session::program();
    if (!spelling.dictionary()) {
        state.SkipWithError(spelling.problem().c_str());
        return;
    }
    spelling.set_checking(state.range(0) != 0);
    Bench b(1, 60);
    EditorWindow& window = *b.app->windows.front();
    window.editor.document = fresh_words_document(20u << 20);
    window.editor.mark_saved();
    std::size_t at = 0;
    for (auto _ : state) {
        at = (at + (256u << 10)) % window.editor.document.text.size();
        while (at > 0 && window.editor.document.text[at - 1] != '\n') --at;
        window.cursor_request = at;
        b.frame_now();
        b.frame_now();
    }
    state.counters["marked"] = static_cast<double>(window.spelling.shown.size());
    spelling.set_checking(true);
}
BENCHMARK(BM_AppFreshScreenSpelling)->Arg(0)->Arg(1)->ArgName("spelling")->Unit(benchmark::kMillisecond);

// F7 in a document of `mb` MB of prose whose only misspelled word is at its end: the
// frames it takes until the word is selected (one slice each), the slowest of them and
// the time in all.
void BM_AppSpellingHunt(benchmark::State& state) {
    spell::Session& spelling = spell::Session::program();
    if (!spelling.dictionary()) {
        state.SkipWithError(spelling.problem().c_str());
        return;
    }
    Document doc;
    std::size_t bytes = megabytes(state);
    while (doc.text.size() < bytes) push(doc, "Das Haus steht am Ende der Straße, und die Tür ist offen.\n", 0);
    push(doc, "Zuletzt ein Fehlerr.", 0);
    Bench b(1, 60);
    EditorWindow& window = *b.app->windows.front();
    window.editor.document = std::move(doc);
    window.editor.mark_saved();
    double slowest = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        window.cursor_request = 0;
        b.frame_now();
        b.frame_now();
        bench::push_key(*b.frame, SDLK_F7, KMOD_NONE);
        do {
            auto start = std::chrono::steady_clock::now();
            b.frame_now();
            ++frames;
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        } while (window.spelling.hunt);
        if (!window.text_area || window.text_area->range.empty()) state.SkipWithError("nothing selected");
    }
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_AppSpellingHunt)->Arg(1)->Arg(50)->ArgName("mb")->Unit(benchmark::kMillisecond)->Iterations(1);

// Typing frames with and without the recovery snapshots (argument 1: on), over 8
// seconds each so that the first change's hand-over of the whole document to the
// writer's mirror and several snapshots (one every 2 s while typing) fall inside.
// Counters: the slowest frame and the snapshots written.
void BM_AppTypingFrameSnapshots(benchmark::State& state) {
    Bench b(megabytes(state), 60);
    std::string folder = (std::filesystem::temp_directory_path() / "orvek-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    if (state.range(1)) {
        recovery::Options options;
        options.folder = std::filesystem::path(folder) / "recovery";
        b.app->recovery = std::make_unique<RecoveryLink>(std::move(options), std::make_shared<NoDialogs>());
    }
    double slowest = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        b.push_text("x");
        b.frame_now();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["slowest_ms"] = slowest;
    if (b.app->recovery) {
        b.app->recovery->snapshots()->wait_idle();
        state.counters["snapshots"] = static_cast<double>(b.app->recovery->snapshots()->written());
    }
    b.app.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AppTypingFrameSnapshots)
    ->Args({50, 0})
    ->Args({50, 1})
    ->MinTime(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
