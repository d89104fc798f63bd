// The frame thread's share of the recovery snapshots, against what a full copy of the
// document per snapshot would cost. BM_FollowTypingFrame: one follow() per frame while a
// character is typed in the middle of a 1 or 50 MB document (the typing itself is not
// timed). The simulated clock advances 1/60 s per frame, so the first change's hand-over
// of the whole document to the writer's journal and a snapshot every 2 s (120 frames)
// fall inside; the writer works on its own thread meanwhile. The counters give the
// frame thread's CPU time per follow().
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "document/unicode.h"
#include "recovery/recovery.h"

namespace {

using namespace orvek;

// This thread's CPU time: on a loaded machine the wall time of a frame mostly shows
// how long other processes held the core.
double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

Document document_of(std::size_t bytes) {
    Document doc;
    static const char* const WORDS[] = {"Grüße ", "aus ", "dem ", "Editor\n", "über ", "Straße "};
    for (std::size_t n = 0; doc.text.size() < bytes; ++n) push(doc, WORDS[n % 6], n % 5 == 0 ? BOLD : 0);
    return doc;
}

void BM_FollowTypingFrame(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "orvek-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    recovery::Options options;
    options.folder = std::filesystem::path(folder) / "recovery";
    auto started = recovery::Recovery::start(options);
    if (!started) std::abort();
    recovery::Recovery& r = **started;
    Editor editor;
    editor.document = document_of(static_cast<std::size_t>(state.range(0)) << 20);
    editor.mark_saved();
    std::size_t byte = editor.document.text.size() / 2;
    while (!unicode::is_char_start(static_cast<unsigned char>(editor.document.text[byte]))) --byte;
    const std::size_t char_index = unicode::count_chars(std::string_view(editor.document.text).substr(0, byte));
    double now = 0;
    std::vector<double> times;  // microseconds of this thread's CPU time, of each follow()
    for (auto _ : state) {
        state.PauseTiming();
        // One typed character, recorded as the text area records it.
        editor.document.text.insert(byte, 1, 'x');
        editor.document.styles.insert(char_index, 1, Style{0});
        editor.remember_change(DocumentChange{"", {}, byte, char_index, 1, 1});
        ++byte;
        state.ResumeTiming();
        double start = thread_cpu_us();
        benchmark::DoNotOptimize(r.follow(1, editor, /*modified=*/true, std::nullopt, now));
        times.push_back(thread_cpu_us() - start);
        now += 1.0 / 60;
    }
    std::sort(times.begin(), times.end());
    state.counters["cpu_median_us"] = times[times.size() / 2];
    state.counters["cpu_p99_us"] = times[times.size() * 99 / 100];
    state.counters["cpu_slowest_us"] = times.back();
    state.counters["snapshots"] = static_cast<double>(r.written());
    started->reset();
    std::filesystem::remove_all(folder);
}
// What handing the writer a full copy of the document on the frame thread would cost
// instead: the reason for the journal that follows the edits.
void BM_CopyDocument(benchmark::State& state) {
    const Document doc = document_of(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        Document copy = doc;
        benchmark::DoNotOptimize(copy.text.data());
    }
}
BENCHMARK(BM_CopyDocument)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FollowTypingFrame)->Arg(1)->Arg(50)->Iterations(1200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
