// Search and preview throughput on a generated 100 MB German text.
//
// `search_bench --write-corpus=PATH [benchmark flags]` also writes the text to PATH, so
// that other tools (grep -P -c) can be timed on exactly the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "search/preview.h"
#include "search/search.h"

#include "xorshift.h"

namespace {

using namespace orvek;

// Builds a 100 MB German text once and times literal and regular-expression searches over it, plus
// building preview rows for about 100,000 matches. make_corpus draws every word, count and street
// from a fixed-seed XorShift, so each run produces the same bytes. corpus() holds the text in a
// function-local static, so it is generated at first use, before any timed loop. The search
// benchmarks go through run_search, which reports bytes scanned per second and the match count.
constexpr std::size_t CORPUS_BYTES = 100 * 1000 * 1000;

// Every 14th line carries "Quittung" (about 100,000 in all), every 10th ends with a
// street address (the regular-expression target, at most one per line), and about one
// line in 14,000 holds the rare word.
std::string make_corpus() {
    // "und" is listed twice among the 56 words, so it is drawn with chance 2/56 and stays the
    // frequent target.
    static const char* const words[] = {
        "der",     "die",      "das",     "und",      "und",       "oder",     "aber",   "über",
        "Bäume",   "wachsen",  "schnell", "langsam",  "Frühling",  "Sommer",   "Herbst", "Winter",
        "Mädchen", "Junge",    "läuft",   "spricht",  "Größe",     "Maß",      "weiß",   "grün",
        "Wasser",  "Himmel",   "Stadt",   "Land",     "Fluss",     "Brücke",   "Haus",   "Tür",
        "Fenster", "öffnet",   "schließt", "heute",   "morgen",    "gestern",  "immer",  "nie",
        "Zeitung", "Bahnhof",  "Straßenbahn", "fährt", "schön",    "klein",    "groß",   "alt",
        "neu",     "Käse",     "Brot",    "Milch",    "Apfel",     "Birne",    "Ölbaum", "Ähre",
    };
    // Derived from the array, so words can be added without touching the modulo below.
    constexpr std::size_t WORD_COUNT = sizeof words / sizeof words[0];
    static const char* const streets[] = {"Lindenstraße", "Hauptstraße", "Bergstraße", "Öhringer Straße"};
    // The fixed seed keeps match counts comparable between runs and with other tools timed on a
    // written corpus.
    bench::XorShift next{0x9E3779B97F4A7C15ULL};
    std::string text;
    // The loop only stops after a whole line has carried the text past CORPUS_BYTES, so the final
    // size lands a little above it; the extra reserve is for that last line.
    text.reserve(CORPUS_BYTES + 200);
    for (std::size_t line = 0; text.size() < CORPUS_BYTES; ++line) {
        // 8 to 13 words per line.
        std::size_t count = 8 + next() % 6;
        for (std::size_t w = 0; w < count; ++w) {
            if (w > 0) text += ' ';
            text += words[next() % WORD_COUNT];
        }
        if (line % 14 == 0) text += " Quittung";
        if (line % 14000 == 7) text += " Zwetschgenröster";
        // House numbers run from 1 to 200.
        if (line % 10 == 3) {
            text += ", ";
            text += streets[next() % 4];
            text += ' ';
            text += std::to_string(1 + next() % 200);
        }
        text += '.';
        text += '\n';
    }
    return text;
}

// Static initialisation happens once, even when benchmarks run on several threads, and every
// benchmark shares the same string.
const std::string& corpus() {
    static const std::string text = make_corpus();
    return text;
}

void run_search(benchmark::State& state, const char* query, search::Syntax syntax, search::LetterCase letter_case) {
    const std::string& text = corpus();
    std::size_t found = 0;
    for (auto _ : state) {
        // The replacement "X" is passed but not used by the search counters; the range covers the
        // whole text.
        search::SearchResult result = search::find(text, {0, text.size()}, query, "X", syntax, letter_case);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        // Only the last iteration's count is kept; every iteration searches the same bytes, so the
        // count is the same each time.
        found = result->size();
        benchmark::DoNotOptimize(result->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["matches"] = static_cast<double>(found);
}

void BM_LiteralRare(benchmark::State& state) {
    run_search(state, "Zwetschgenröster", search::Syntax::Literal, search::LetterCase::Sensitive);
}
void BM_LiteralFrequent(benchmark::State& state) {
    run_search(state, "und", search::Syntax::Literal, search::LetterCase::Sensitive);
}
void BM_LiteralRareIgnoringCase(benchmark::State& state) {
    run_search(state, "zwetschgenRÖSTER", search::Syntax::Literal, search::LetterCase::Ignored);
}
void BM_LiteralFrequentIgnoringCase(benchmark::State& state) {
    run_search(state, "UND", search::Syntax::Literal, search::LetterCase::Ignored);
}
void BM_LiteralShortNonAsciiIgnoringCase(benchmark::State& state) {
    // No run of three ASCII-only characters to scan for: the matcher scans on its own.
    run_search(state, "kÄse", search::Syntax::Literal, search::LetterCase::Ignored);
}
void BM_LiteralAsciiWithKIgnoringCase(benchmark::State& state) {
    run_search(state, "KLEIN", search::Syntax::Literal, search::LetterCase::Ignored);
}
// "Lindenstraße 57" matches, with L as \p{Lu} and "inden" as \p{Ll}+. "Öhringer Straße 12" does
// not, because the space stops \p{Ll}+ before "Straße".
void BM_RegexUnicodeClass(benchmark::State& state) {
    run_search(state, "\\p{Lu}\\p{Ll}+stra(?:ß|ss)e \\d+", search::Syntax::RegularExpression,
               search::LetterCase::Sensitive);
}
void BM_RegexUnicodeClassReplacing(benchmark::State& state) {
    const std::string& text = corpus();
    for (auto _ : state) {
        // With the two groups, "Lindenstraße 57" becomes "57, Lindenweg".
        search::SearchResult result = search::find(text, {0, text.size()}, "(\\p{Lu}\\p{Ll}+)stra(?:ß|ss)e (\\d+)",
                                                   "$2, $1weg", search::Syntax::RegularExpression,
                                                   search::LetterCase::Sensitive);
        benchmark::DoNotOptimize(result->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Preview100k(benchmark::State& state) {
    const std::string& text = corpus();
    // The search runs once, outside the timed loop, so only preview() is measured.
    search::SearchResult result = search::find(text, {0, text.size()}, "Quittung", "Beleg\nNr.",
                                               search::Syntax::Literal, search::LetterCase::Sensitive);
    std::size_t rows = 0;
    for (auto _ : state) {
        search::ResultLines lines = search::preview(text, *result);
        rows = lines.rows.size();
        benchmark::DoNotOptimize(lines.rows.data());
    }
    state.counters["matches"] = static_cast<double>(result->size());
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_LiteralRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralFrequent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralRareIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralFrequentIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralShortNonAsciiIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralAsciiWithKIgnoringCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexUnicodeClass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexUnicodeClassReplacing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string flag = "--write-corpus=";
    std::vector<char*> rest;
    // argv[0] is kept as the first entry, as benchmark::Initialize expects the program name there.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) {
            std::ofstream out(argv[i] + flag.size(), std::ios::binary);
            // Writing here builds the corpus before any benchmark starts.
            out << corpus();
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", argv[i] + flag.size());
                return 1;
            }
            // The flag is dropped from rest so that the benchmark library does not reject it as
            // unrecognized at the check below.
            continue;
        }
        rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
