// PDF export of mixed-emphasis text: whole documents of 1 and 10 MB laid out on A4
// pages with Pango and written through Cairo, as lines of about 40 words and as one
// single paragraph (which must cost about the same); pages per second as a counter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gui/print_pages.h"

namespace {

using namespace orvek;

enum Shape { LINES = 0, ONE_PARAGRAPH = 1 };

Document mixed_document(std::size_t bytes, Shape shape) {
    static const char* const WORDS[] = {"Grüße", "aus", "dem", "Editor", "mit", "Text", "über",
                                        "Straße", "und", "Zeichen", "α→β", "wieder", "H₂O"};
    static const Style STYLES[] = {0, BOLD, 0, ITALIC, 0, UNDERLINE, 0, SUPERSCRIPT, STRIKETHROUGH, 0, SMALL_CAPS, 0, OVERLINE};
    Document doc;
    std::size_t n = 0;
    while (doc.text.size() < bytes) {
        push(doc, WORDS[n % 13], STYLES[(n * 7) % 13]);
        push(doc, shape == LINES && n % 40 == 39 ? "\n" : " ", 0);
        ++n;
    }
    return doc;
}

void BM_PdfExport(benchmark::State& state) {
    Document doc = mixed_document(static_cast<std::size_t>(state.range(0)) << 20, static_cast<Shape>(state.range(1)));
    state.SetLabel(state.range(1) == LINES ? "lines" : "one paragraph");
    auto path = std::filesystem::temp_directory_path() / ("orvek-bench-" + std::to_string(::getpid()) + ".pdf");
    std::size_t pages = 0;
    for (auto _ : state) {
        if (!gui::write_pdf(path, doc)) state.SkipWithError("the PDF could not be written");
    }
    // The page count of one export, read back from the file's page objects.
    std::string pdf;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, f)) pdf.append(buffer, got);
        std::fclose(f);
    }
    for (std::size_t at = 0; (at = pdf.find("/Type /Page\n", at)) != std::string::npos; ++at) ++pages;
    if (pages == 0)
        for (std::size_t at = 0; (at = pdf.find("/Type /Page ", at)) != std::string::npos; ++at) ++pages;
    std::filesystem::remove(path);
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(doc.text.size()) * state.iterations());
}
BENCHMARK(BM_PdfExport)
    ->ArgsProduct({{1, 10}, {LINES, ONE_PARAGRAPH}})
    ->ArgNames({"MB", "paragraph"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
