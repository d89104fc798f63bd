// The search dialog in headless frames over large documents: the frame in which the
// last character of a query is typed (GUI thread only; the search itself may go on on
// the worker), and the time until the count shows. Literal and regular expression.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "gui/frame.h"
#include "search/dialog.h"

namespace {

using namespace orvek;
using gui::ROOT_VIEWPORT;
using Clock = std::chrono::steady_clock;

// About `bytes` of lines of words; one line in eight holds "Haus".
std::string large_text(std::size_t bytes) {
    static const char* const WORDS[] = {"Grüße", "aus", "dem", "Editor", "mit", "Text", "über",
                                        "Straße", "und", "Zeichen", "Maus", "wieder", "Boot"};
    std::string text;
    text.reserve(bytes + 64);
    std::size_t n = 0;
    while (text.size() < bytes) {
        text += WORDS[n % 13];
        text += n % 12 == 11 ? "\n" : " ";
        if (n % 96 == 50) text += "Haus ";
        ++n;
    }
    return text;
}

class DialogApp : public gui::FrameApp {
public:
    void update(gui::Frame& f) override {
        f.show_viewport(ROOT_VIEWPORT, "Bench", {640, 400}, [&] {
            // The worker wakes the loop through the thread-safe handle.
            search::DialogContext context{ROOT_VIEWPORT, {0, 0, 640, 400}, [h = f.redraw_handle()] { h.request(); }};
            search::Dialog::show(dialog, context);
        });
    }
    search::Dialog dialog;
};

void type(gui::Frame& frame, const char* s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = frame.sdl_window_id(ROOT_VIEWPORT);
    std::strncpy(e.text.text, s, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

void backspace(gui::Frame& frame) {
    for (bool pressed : {true, false}) {
        SDL_Event e{};
        e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = frame.sdl_window_id(ROOT_VIEWPORT);
        e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLK_BACKSPACE;
        SDL_PushEvent(&e);
    }
}

// Runs frames until the input has been taken and the search has ended.
void settle(gui::Frame& frame, DialogApp& app) {
    for (int i = 0; i < 4; ++i) {
        frame.pump_events();
        frame.run_frame(app);
    }
    while (app.dialog.searching()) frame.step(app, std::chrono::milliseconds(100));
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// range(0): megabytes; range(1): 1 for a regular expression.
void BM_TypeQueryCharacter(benchmark::State& state) {
    gui::FrameOptions options;
    options.headless = true;
    options.no_store = true;
    auto frame = std::move(*gui::Frame::create(options));
    DialogApp app;
    app.dialog = search::open_dialog(large_text(static_cast<std::size_t>(state.range(0)) << 20), std::nullopt);
    bool regex = state.range(1) != 0;
    app.dialog.regular_expression = regex;
    const char* prefix = regex ? "\\bH\\w+" : "Hau";
    const char* last = "s";
    for (int i = 0; i < 3; ++i) frame->run_frame(app);  // the query field takes the focus

    double worst_frame = 0;
    double total_count = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        type(*frame, prefix);
        settle(*frame, app);
        type(*frame, last);
        frame->pump_events();
        auto start = Clock::now();
        frame->run_frame(app);  // the frame with the keystroke
        double frame_ms = ms(Clock::now() - start);
        while (app.dialog.searching()) {
            frame->step(app, std::chrono::milliseconds(100));  // woken by the worker
        }
        double count_ms = ms(Clock::now() - start);
        state.SetIterationTime(frame_ms / 1000.0);
        worst_frame = std::max(worst_frame, frame_ms);
        total_count += count_ms;
        found = app.dialog.result ? app.dialog.result->size() : 0;
        if (app.dialog.query != std::string(prefix) + last) state.SkipWithError("the keystroke did not reach the query");
        for (std::size_t i = 0; i <= std::strlen(prefix); ++i) {
            backspace(*frame);
            frame->pump_events();
            frame->run_frame(app);
            frame->run_frame(app);
        }
        settle(*frame, app);
    }
    state.counters["worst_frame_ms"] = worst_frame;
    state.counters["count_shown_ms"] = total_count / static_cast<double>(state.iterations());
    state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_TypeQueryCharacter)
    ->ArgsProduct({{1, 10, 50}, {0, 1}})
    ->ArgNames({"MB", "regex"})
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
