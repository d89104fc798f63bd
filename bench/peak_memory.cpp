// Resident memory of the whole application (headless frames, real text layout) through
// the sequence of a user with a large file: open it, go to the middle and type, search a
// frequent word in the search dialog, "Alle ersetzen", undo. Prints the resident size
// after each step, the peak within the step (the kernel's high-water mark, reset after
// each step) and the peak of the whole run.
//   peak_memory MEGABYTES [WORDS_PER_LINE [typing|recovery]]
// 0 words per line: one paragraph; "typing": stop after the typing (no search).
// "recovery": with the recovery snapshots on (a temporary folder), one key typed at the
// end and its first snapshot written, then 20 keys typed at the end at 4 a second on the
// real clock; prints the bytes written to the recovery folder over those keys (the
// process's wchar), the CPU of the whole process per key (all threads) and the peak.
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/editor_app.h"
#include "app/recovery_link.h"
#include "document/unicode.h"
#include "gui/text_system.h"
#include "no_dialogs.h"
#include "view_bench.h"

namespace {

using namespace orvek;
using gui::ROOT_VIEWPORT;

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highest resident size since the last reset (or the start).
double step_peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Starts the next step's high-water mark at the current resident size.
void reset_step_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double overall_peak = 0;

double peak_mib() { return std::max(overall_peak, step_peak_mib()); }

void report(const char* step) {
    double step_peak = step_peak_mib();
    overall_peak = std::max(overall_peak, step_peak);
    std::printf("%-44s resident %7.1f MiB   step peak %7.1f MiB   peak %7.1f MiB\n", step, resident_mib(), step_peak,
                overall_peak);
    std::fflush(stdout);
    reset_step_peak();
}

struct Session {
    std::unique_ptr<gui::Frame> frame = bench::headless_frame();
    gui::TextSystem text{gui::default_font_definitions()};
    std::unique_ptr<EditorApp> app;

    Session() {
        gui::install_fonts(text);
        app = std::make_unique<EditorApp>(*frame, &text, std::make_shared<NoDialogs>());
    }
    EditorWindow& window() { return *app->windows.front(); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame->pump_events();
            frame->run_frame(*app);
        }
    }
    // Frames until `done` holds, with a generous deadline.
    template <class Done>
    void until(Done done, const char* what) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "peak_memory: %s did not happen\n", what);
                std::exit(1);
            }
            frame->step(*app, std::chrono::milliseconds(50));
        }
    }
    // The loop as it runs between a user's actions: nothing is typed for a while (the
    // caret blinks, work spread over frames runs to its end).
    void idle() {
        auto end = std::chrono::steady_clock::now() + gui::LATE_TRIM_DELAY + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end) frame->step(*app, std::chrono::milliseconds(100));
    }
    void key(SDL_Keycode sym, Uint16 mod = 0) {
        bench::push_key(*frame, sym, mod);
        frames(3);
    }
};

std::size_t count(std::string_view text, std::string_view word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

}  // namespace

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long long written_bytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

// Typing at the end with the snapshots on, as a user would, on the real clock.
int recovery_run(Session& run) {
    std::string folder = (std::filesystem::temp_directory_path() / "orvek-peak-recovery-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    recovery::Options options;
    options.folder = std::filesystem::path(folder) / "recovery";
    run.app->recovery = std::make_unique<RecoveryLink>(options, std::make_shared<NoDialogs>());
    recovery::Recovery* snapshots = run.app->recovery->snapshots();
    if (!snapshots) return 1;
    auto steps_for = [&](double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) run.frame->step(*run.app, std::chrono::milliseconds(16));
    };
    run.window().cursor_request = run.window().editor.document.text.size();
    run.frames(3);
    bench::push_text(*run.frame, "y");
    run.frames(1);
    run.until([&] { return snapshots->written() >= 1; }, "the first snapshot");
    snapshots->wait_idle();
    report("first snapshot written (whole document)");
    steps_for(1.0);
    const double cpu_idle_before = cpu_seconds();
    steps_for(5.0);
    const double cpu_idle = cpu_seconds() - cpu_idle_before;
    const long long bytes_before = written_bytes();
    const std::uint64_t snapshots_before = snapshots->written();
    const double cpu_before = cpu_seconds();
    for (int i = 0; i < 20; ++i) {
        bench::push_text(*run.frame, "z");
        steps_for(0.25);
    }
    steps_for(2.5);  // the last keys' snapshot
    snapshots->wait_idle();
    const double cpu = cpu_seconds() - cpu_before;
    const long long bytes = written_bytes() - bytes_before;
    if (count(run.window().editor.document.text, "zzzzzzzzzzzzzzzzzzzz") != 1) {
        std::fputs("peak_memory: the typing did not arrive\n", stderr);
        return 1;
    }
    report("20 keys typed at the end, 4 a second");
    std::printf("20 keys: %.1f KB written to the recovery folder in %llu snapshots; whole-process CPU %.2f ms per key, "
                "%.2f ms beyond idle (idle: %.2f ms per 0.25 s)\n",
                static_cast<double>(bytes) / 1e3,
                static_cast<unsigned long long>(snapshots->written() - snapshots_before), cpu * 1e3 / 20,
                (cpu - cpu_idle * 7.5 / 5.0) * 1e3 / 20, cpu_idle * 1e3 / 20);
    std::printf("peak: %.1f MiB\n", peak_mib());
    run.app->recovery.reset();
    std::filesystem::remove_all(folder);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("Aufruf: peak_memory MEGABYTES [WORDS_PER_LINE [typing]]\n", stderr);
        return 2;
    }
    const std::size_t bytes = static_cast<std::size_t>(std::atof(argv[1]) * (1 << 20));
    const std::size_t line_words = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 8;
    std::filesystem::path file = std::filesystem::temp_directory_path() / ("orvek-peak-" + std::to_string(getpid()) + ".txt");
    {
        Document generated = bench::words_document(bytes, line_words);
        std::ofstream(file, std::ios::binary) << generated.text;
    }
    report("start (document written to a file)");

    Session run;
    run.frames(2);
    run.app->open_path(run.window(), file);
    run.until([&] { return !run.window().task && !run.window().editor.document.text.empty(); }, "opening");
    run.frames(3);
    std::filesystem::remove(file);
    report("opened");
    run.idle();
    report("opened, then idle");

    if (argc > 3 && std::string_view(argv[3]) == "recovery") return recovery_run(run);

    // Scroll through the document and back, then type in the middle.
    std::string_view text = run.window().editor.document.text.view();
    std::size_t middle = text.size() / 2;
    while (middle > 0 && !unicode::is_char_start(static_cast<unsigned char>(text[middle]))) --middle;
    run.window().cursor_request = text.size();
    run.frames(3);
    run.window().cursor_request = middle;
    run.frames(3);
    for (int i = 0; i < 20; ++i) {
        bench::push_text(*run.frame, "x");
        run.frames(1);
    }
    if (count(run.window().editor.document.text, "xxxxxxxxxxxxxxxxxxxx") != 1) {
        std::fputs("peak_memory: the typing did not arrive\n", stderr);
        return 1;
    }
    report("scrolled, 20 characters typed");
    if (argc > 3 && std::string_view(argv[3]) == "typing") {
        std::printf("peak: %.1f MiB\n", peak_mib());
        return 0;
    }

    // The search dialog: the query field has the focus.
    run.app->pending = {ROOT_VIEWPORT, MenuAction{MenuAction::OpenSearchDialog{}}};
    run.frames(3);
    if (!run.window().search) {
        std::fputs("peak_memory: no search dialog\n", stderr);
        return 1;
    }
    bench::push_text(*run.frame, "und");
    run.frames(3);
    run.until([&] { return run.window().search && !run.window().search->searching(); }, "the search");
    run.frames(2);
    std::size_t found = run.window().search->result ? run.window().search->result->size() : 0;
    std::printf("matches of \"und\": %zu\n", found);
    {
        // What the dialog holds: its snapshot of the text, the matches and the preview.
        const search::Dialog& d = *run.window().search;
        std::size_t line_bytes = (d.lines.old_lines.capacity() + d.lines.new_lines.capacity()) * sizeof(search::LineRef) +
                                 d.lines.replaced_starts.capacity() * sizeof(std::size_t);
        std::printf("  dialog: text snapshot %.1f MiB, matches %.1f MiB, preview lines %zu + %zu (%.1f MiB), rows %.1f MiB\n",
                    d.text ? d.text->capacity() / 1048576.0 : 0.0, found * sizeof(Match) / 1048576.0,
                    d.lines.old_lines.size(), d.lines.new_lines.size(), line_bytes / 1048576.0,
                    d.lines.rows.capacity() * sizeof(search::RowRef) / 1048576.0);
    }
    report("searched \"und\"");
    run.idle();
    report("searched, then idle");

    // Into the replacement field, type it, and Enter: "Alle ersetzen".
    run.key(SDLK_TAB);
    bench::push_text(*run.frame, "UND");
    run.frames(3);
    run.until([&] { return run.window().search && !run.window().search->searching(); }, "the search");
    report("replacement typed (searched again)");
    run.idle();
    report("replacement typed, then idle");
    run.key(SDLK_RETURN);
    run.frames(3);
    std::size_t replaced = count(run.window().editor.document.text, "UND");
    std::printf("replaced: %zu\n", replaced);
    if (replaced != found || found == 0) {
        std::fputs("peak_memory: \"Alle ersetzen\" did not replace every match\n", stderr);
        return 1;
    }
    report("replaced all");
    run.idle();
    report("replaced all, then idle");

    // Undo through the editor's key.
    run.window().search.reset();
    run.frames(2);
    run.key(SDLK_z, KMOD_CTRL);
    if (count(run.window().editor.document.text, "UND") != 0) {
        std::fputs("peak_memory: undo did not restore the document\n", stderr);
        return 1;
    }
    report("undone");
    run.idle();
    report("undone, then idle");
    std::printf("peak: %.1f MiB\n", peak_mib());
    return 0;
}
