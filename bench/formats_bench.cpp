// Reading and writing plain text, HTML and LaTeX on documents of 1 and 10 MB with
// emphasis; throughput in bytes of document text.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "formats/html_export.h"
#include "formats/html_import.h"
#include "formats/transfer.h"
#include "latex/latex.h"

namespace orvek {
namespace {

// German-like prose with umlauts, some special characters, paragraphs, and a style
// change every few words.
Document make_document(std::size_t bytes) {
    static const char* words[] = {"Haus", "gr\xC3\xBC\xC3\x9F" "en", "und", "der", "Stra\xC3\x9F" "e",
                                  "100%", "a<b", "&", "Zeile", "\xE2\x82\xAC", "\xC3\xA4rger", "x_1"};
    static const Style styles[] = {0, 0, 0, BOLD, ITALIC, BOLD | ITALIC, UNDERLINE, SUPERSCRIPT};
    std::mt19937 random(7);
    Document document;
    while (document.text.size() < bytes) {
        std::string piece;
        int count = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k) {
            piece += words[random() % std::size(words)];
            piece += ' ';
        }
        push(document, piece, styles[random() % std::size(styles)]);
        if (random() % 20 == 0) push(document, "\n\n", 0);
    }
    return document;
}

const Document& document_of(std::size_t megabytes) {
    static const Document one = make_document(1 << 20);
    static const Document ten = make_document(10 << 20);
    return megabytes == 1 ? one : ten;
}

std::filesystem::path scratch_file(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string("orvek-bench-") + name);
}

void BM_WriteHtml(benchmark::State& state) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(write_html(document));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

void BM_ReadHtml(benchmark::State& state) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    const std::string page = write_html(document);
    for (auto _ : state) benchmark::DoNotOptimize(read_html(page));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

void BM_WriteLatex(benchmark::State& state) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(latex::write(document));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

// Whole file operations: temporary file, sync and rename included.
void BM_SaveFile(benchmark::State& state, Format format, const char* name) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path path = scratch_file(name);
    for (auto _ : state) {
        Result<void> written = formats::write(path, format, document);
        if (!written) state.SkipWithError(written.error().c_str());
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

void BM_OpenFile(benchmark::State& state, Format format, const char* name) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path path = scratch_file(name);
    if (!formats::write(path, format, document)) state.SkipWithError("cannot write");
    for (auto _ : state) {
        Result<Document> read = format == Format::Latex ? read_latex_source(path)
                                                        : formats::read(path, format);
        if (!read) state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

BENCHMARK(BM_WriteHtml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHtml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLatex)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveFile, plain_text, Format::PlainText, "save.txt")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveFile, html, Format::Html, "save.html")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveFile, latex, Format::Latex, "save.tex")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenFile, plain_text, Format::PlainText, "open.txt")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenFile, html, Format::Html, "open.html")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenFile, latex_source, Format::Latex, "open.tex")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvek

BENCHMARK_MAIN();
