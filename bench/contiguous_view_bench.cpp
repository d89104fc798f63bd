// What the one contiguous view of a document costs the code that needs the whole text in
// one piece: the search engine of the search dialog (a literal and a regular expression)
// and the writers of plain text, HTML, Word and LaTeX, over documents of 1 and 50 MB.
//
// Each is run three ways:
//   String  the search on the text held in a std::string; the writers (which take a
//           document) on a document assigned from that std::string, which lies in its
//           buffers as the std::string does: its view is the buffer, nothing moves;
//   First   on the document right after an edit in its middle: the view has to close the
//           gap first (a move of the text after the edit), measured with the work;
//   Again   on the same document once the gap is closed: repeated calls.
// CloseGap measures the closing alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "document/document.h"
#include "formats/html_export.h"
#include "formats/transfer.h"
#include "formats/word.h"
#include "latex/latex.h"
#include "search/search.h"

#include "xorshift.h"

namespace orvek {
namespace {

// German prose with umlauts, characters that the writers escape, paragraphs, and a
// change of emphasis every few words.
Document make_document(std::size_t bytes) {
    static const char* const words[] = {"Haus",  "grüßen", "und",   "der",   "Straße", "100%",   "a<b",
                                        "&",     "Zeile",  "€",     "ärger", "x_1",    "Brücke", "und"};
    static const Style styles[] = {0, 0, 0, BOLD, ITALIC, BOLD | ITALIC, UNDERLINE, SUPERSCRIPT};
    bench::XorShift next{0x9E3779B97F4A7C15ULL};
    Document document;
    document.text.reserve(bytes + 256);
    document.styles.reserve(bytes + 256);
    while (document.text.size() < bytes) {
        std::string piece;
        for (std::uint64_t k = 1 + next() % 6; k > 0; --k) {
            piece += words[next() % std::size(words)];
            piece += ' ';
        }
        push(document, piece, styles[next() % std::size(styles)]);
        if (next() % 12 == 0) push(document, "\n", 0);
    }
    return document;
}

// The document of `megabytes` to edit; the same text in a std::string, and a document
// assigned from it, which lies in its buffers as the std::string does (no gap, no room).
struct Sample {
    Document document;
    std::string text;
    Document assigned;
    std::size_t middle_byte = 0, middle_char = 0;

    explicit Sample(std::size_t bytes) : document(make_document(bytes)), text(document.text.str()) {
        assigned.text = text;
        assigned.styles = document.styles.to_vector();
        middle_char = document.styles.size() / 2;
        middle_byte = byte_offset(document, middle_char);
    }
};
Sample& sample(std::int64_t megabytes) {
    static Sample one(1 << 20);
    static Sample fifty(std::size_t{50} << 20);
    return megabytes == 1 ? one : fifty;
}

enum class Way { String, First, Again };

// An edit in the middle of the document that leaves its content as it was and the gaps
// of its text and styles where the edit was.
void edit_middle(Sample& s) {
    s.document.text.insert(s.middle_byte, "x");
    s.document.styles.insert(s.middle_char, 1, Style{0});
    s.document.text.erase(s.middle_byte, 1);
    s.document.styles.erase(s.middle_char, 1);
}

// Runs `work` on the sample the given way; `work` takes the document and the text it
// reads (the std::string, or the document's view taken inside the timed part).
template <class Work>
void run(benchmark::State& state, Way way, Work work) {
    Sample& s = sample(state.range(0));
    Document& doc = way == Way::String ? s.assigned : s.document;
    if (way == Way::Again) (void)doc.text.view(), (void)doc.styles.view();
    for (auto _ : state) {
        if (way == Way::First) {
            state.PauseTiming();
            edit_middle(s);
            state.ResumeTiming();
        }
        work(doc, way == Way::String ? std::string_view(s.text) : doc.text.view());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.text.size()));
}

void search(benchmark::State& state, Way way, const char* query, search::Syntax syntax) {
    run(state, way, [&](const Document&, std::string_view text) {
        search::SearchResult found =
            search::find(text, {0, text.size()}, query, "X", syntax, search::LetterCase::Sensitive);
        if (!found || found->empty()) std::abort();
        benchmark::DoNotOptimize(found->data());
    });
}

void BM_SearchLiteral(benchmark::State& state, Way way) { search(state, way, "und", search::Syntax::Literal); }
void BM_SearchRegex(benchmark::State& state, Way way) {
    search(state, way, "\\b(gr|Br)\\w+en?\\b", search::Syntax::RegularExpression);
}

// The writers read the document itself; for the String way it has no gap.
void BM_WriteHtml(benchmark::State& state, Way way) {
    run(state, way, [](const Document& doc, std::string_view) { benchmark::DoNotOptimize(write_html(doc)); });
}
void BM_WriteLatex(benchmark::State& state, Way way) {
    run(state, way, [](const Document& doc, std::string_view) { benchmark::DoNotOptimize(latex::write(doc)); });
}
void BM_WriteWord(benchmark::State& state, Way way) {
    run(state, way, [](const Document& doc, std::string_view) {
        Result<std::string> package = write_word_package(doc);
        if (!package) std::abort();
        benchmark::DoNotOptimize(package->data());
    });
}
// Plain text goes to a file as it is (the file's sync left out: it measures the disk).
void BM_WritePlainText(benchmark::State& state, Way way) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("orvek-view-bench-" + std::to_string(getpid()) + ".txt");
    formats::WriteCalls calls;
    calls.sync = [](int) { return 0; };
    run(state, way, [&](const Document& doc, std::string_view) {
        if (!formats::write(path, Format::PlainText, doc, calls)) std::abort();
    });
    std::filesystem::remove(path);
}

void BM_CloseGap(benchmark::State& state) {
    Sample& s = sample(state.range(0));
    Document& doc = s.document;
    for (auto _ : state) {
        state.PauseTiming();
        edit_middle(s);
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc.text.view().data());
        benchmark::DoNotOptimize(doc.styles.view().data());
    }
}

#define VIEW_BENCH(name)                                                                                        \
    BENCHMARK_CAPTURE(name, String, Way::String)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(name, First, Way::First)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();   \
    BENCHMARK_CAPTURE(name, Again, Way::Again)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime()

VIEW_BENCH(BM_SearchLiteral);
VIEW_BENCH(BM_SearchRegex);
VIEW_BENCH(BM_WritePlainText);
VIEW_BENCH(BM_WriteHtml);
VIEW_BENCH(BM_WriteWord);
VIEW_BENCH(BM_WriteLatex);
BENCHMARK(BM_CloseGap)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvek

BENCHMARK_MAIN();
