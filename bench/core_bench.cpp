// The document core on large documents (1, 10 and 50 MB of mixed-emphasis text):
// change records, text-buffer edits and transformations at the middle, against the
// reference cost of copying the whole document once.
//
// Targets: recording the undo step of a one-character edit (`between`) costs no more
// than one copy of the document; every operation is linear in what it touches plus at
// most one linear walk over the document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "document/change.h"
#include "document/document.h"
#include "document/text_buffer.h"
#include "document/transform.h"

#include "xorshift.h"

namespace {

using namespace orvek;

constexpr std::size_t MB = 1000 * 1000;

// Words with one-, two-, three- and four-byte characters; paragraphs; runs of one to
// twenty words in one of several styles, line feeds always plain.
Document make_document(std::size_t bytes) {
    static const char* const words[] = {
        "der",   "Straße", "Größe",   "Maß",     "über",  "Bäume",  "wachsen", "schnell",
        "€",     "λόγος",  "ΣΟΦΙΑ",   "𝔸𝔹",      "naïve", "café",   "Ölbaum",  "und",
        "oder",  "x²",     "→",       "Äpfel",   "weiß",  "grün",   "ıi",      "İstanbul",
    };
    constexpr std::size_t WORD_COUNT = sizeof words / sizeof words[0];
    static const Style styles[] = {0, 0, BOLD, ITALIC, BOLD | ITALIC, UNDERLINE, SUPERSCRIPT, SMALL_CAPS};
    bench::XorShift next{0x2545F4914F6CDD1DULL};
    Document doc;
    doc.text.reserve(bytes + 64);
    doc.styles.reserve(bytes);
    std::string run;
    std::size_t words_in_paragraph = 0;
    while (doc.text.size() < bytes) {
        run.clear();
        std::size_t count = 1 + next() % 20;
        for (std::size_t w = 0; w < count; ++w) {
            run += words[next() % WORD_COUNT];
            run += ' ';
        }
        push(doc, run, styles[next() % 8]);
        words_in_paragraph += count;
        if (words_in_paragraph > 60 + next() % 60) {
            push(doc, "\n\n", 0);
            words_in_paragraph = 0;
        }
    }
    return doc;
}

const Document& sample(std::size_t megabytes) {
    static std::map<std::size_t, Document> cache;
    auto it = cache.find(megabytes);
    if (it == cache.end()) it = cache.emplace(megabytes, make_document(megabytes * MB)).first;
    return it->second;
}

void set_size_label(benchmark::State& state) {
    state.SetLabel(std::to_string(state.range(0)) + " MB");
}

// Reference: one full copy of the document (the snapshot an edit frame takes).
void BM_CopyDocument(benchmark::State& state) {
    const Document& doc = sample(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Document copy = doc;
        benchmark::DoNotOptimize(copy.text.data());
        benchmark::DoNotOptimize(copy.styles.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(doc.text.size() + doc.styles.size()));
    set_size_label(state);
}

// The undo record of typing one character in the middle.
void BM_BetweenOneCharacterEdit(benchmark::State& state) {
    const Document& before = sample(static_cast<std::size_t>(state.range(0)));
    Document after = before;
    DocumentBuffer(after).insert_chars("x", before.char_count() / 2);
    for (auto _ : state) {
        auto change = between(before, after);
        benchmark::DoNotOptimize(change);
    }
    set_size_label(state);
}

// Undo/redo of that record: each apply swaps the character in or out.
void BM_ApplyOneCharacterEdit(benchmark::State& state) {
    Document doc = sample(static_cast<std::size_t>(state.range(0)));
    Document after = doc;
    DocumentBuffer(after).insert_chars("x", doc.char_count() / 2);
    DocumentChange change = *between(doc, after);
    std::swap(doc, after);  // the record turns `after` back into the sample
    for (auto _ : state) {
        apply(change, doc);
        benchmark::ClobberMemory();
    }
    set_size_label(state);
}

void BM_InsertAtMiddle(benchmark::State& state) {
    Document doc = sample(static_cast<std::size_t>(state.range(0)));
    DocumentBuffer buffer(doc);
    std::size_t middle = doc.char_count() / 2;
    for (auto _ : state) {
        buffer.insert_chars("ä", middle);
        state.PauseTiming();
        buffer.delete_chars(middle, middle + 1);
        state.ResumeTiming();
    }
    set_size_label(state);
}

void BM_DeleteAtMiddle(benchmark::State& state) {
    Document doc = sample(static_cast<std::size_t>(state.range(0)));
    DocumentBuffer buffer(doc);
    std::size_t middle = doc.char_count() / 2;
    for (auto _ : state) {
        state.PauseTiming();
        buffer.insert_chars("ä", middle);
        state.ResumeTiming();
        buffer.delete_chars(middle, middle + 1);
    }
    set_size_label(state);
}

// A range of about one megabyte of text in the middle, as character indices.
CharSpan middle_megabyte(const Document& doc) {
    // Counting the characters that start before the byte gives the first character
    // starting at or after it.
    std::size_t start = char_index(doc, doc.text.size() / 2 - MB / 2);
    std::size_t end = start;
    std::size_t from = byte_offset(doc, start);
    std::size_t to = from;
    while (to < doc.text.size() && to - from < MB) {
        to += 1;
        while (to < doc.text.size() && (static_cast<unsigned char>(doc.text[to]) & 0xC0) == 0x80) ++to;
        ++end;
    }
    return {start, end};
}

// Toggles bold over one megabyte; each call flips the mode of the next.
void BM_FormatOneMegabyte(benchmark::State& state) {
    Document doc = sample(static_cast<std::size_t>(state.range(0)));
    CharSpan range = middle_megabyte(doc);
    for (auto _ : state) benchmark::DoNotOptimize(format(doc, range.start, range.end, BOLD));
    set_size_label(state);
}

// Upper case over one megabyte (ß and friends grow the text), then back to lower case
// on the next iteration.
void BM_ChangeCaseOneMegabyte(benchmark::State& state) {
    Document doc = sample(static_cast<std::size_t>(state.range(0)));
    CharSpan range = middle_megabyte(doc);
    std::size_t count_before = doc.char_count();
    bool upper = true;
    for (auto _ : state) {
        std::size_t end = range.end + (doc.char_count() - count_before);
        benchmark::DoNotOptimize(
            change_case(doc, range.start, end, upper ? LetterCase::Upper : LetterCase::Lower));
        upper = !upper;
    }
    set_size_label(state);
}

#define CORE_SIZES ->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_CopyDocument) CORE_SIZES;
BENCHMARK(BM_BetweenOneCharacterEdit) CORE_SIZES;
BENCHMARK(BM_ApplyOneCharacterEdit) CORE_SIZES;
BENCHMARK(BM_InsertAtMiddle) CORE_SIZES;
BENCHMARK(BM_DeleteAtMiddle) CORE_SIZES;
BENCHMARK(BM_FormatOneMegabyte) CORE_SIZES;
BENCHMARK(BM_ChangeCaseOneMegabyte) CORE_SIZES;

}  // namespace

BENCHMARK_MAIN();
