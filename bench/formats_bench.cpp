// Reading and writing plain text, HTML and LaTeX on documents of 1 and 10 MB with
// emphasis; throughput in bytes of document text.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "formats/html_export.h"
#include "formats/html_import.h"
#include "formats/html_nesting.h"
#include "formats/transfer.h"
#include "latex/latex.h"

namespace orvek {
namespace {

// German-like prose with umlauts, some special characters, paragraphs, and a style
// change every few words.
Document make_document(std::size_t bytes) {
    // A fixed word list; entries such as "100%", "a<b", "&" and "x_1" carry characters that the
    // HTML and LaTeX writers have to escape, so escaping is part of every timed write.
    static const char* words[] = {"Haus", "gr\xC3\xBC\xC3\x9F" "en", "und", "der", "Stra\xC3\x9F" "e",
                                  "100%", "a<b", "&", "Zeile", "\xE2\x82\xAC", "\xC3\xA4rger", "x_1"};
    // Three of the eight entries are 0, so about three pieces in eight stay unstyled; the others
    // cover single and combined emphasis.
    static const Style styles[] = {0, 0, 0, BOLD, ITALIC, BOLD | ITALIC, UNDERLINE, SUPERSCRIPT};
    // The fixed seed makes the generated document identical on every run, so figures from
    // different runs describe the same input.
    std::mt19937 random(7);
    Document document;
    // The check comes before each piece, so the text ends up to one piece past `bytes`, never
    // short of it.
    while (document.text.size() < bytes) {
        std::string piece;
        // Each piece has 1 to 6 words, each followed by a space; for example, a draw of 3 gives
        // "und der Zeile " before one style is applied to the whole piece.
        int count = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k) {
            piece += words[random() % std::size(words)];
            piece += ' ';
        }
        // One style is drawn per piece, so the style can change every 1 to 6 words.
        push(document, piece, styles[random() % std::size(styles)]);
        // About one piece in twenty is followed by an unstyled blank line, which splits the text
        // into paragraphs.
        if (random() % 20 == 0) push(document, "\n\n", 0);
    }
    return document;
}

// Each size is built once, on the first call, and then shared by every benchmark; any argument
// other than 1 returns the 10 MB document.
const Document& document_of(std::size_t megabytes) {
    static const Document one = make_document(1 << 20);
    static const Document ten = make_document(10 << 20);
    return megabytes == 1 ? one : ten;
}

// The names are fixed and do not include the process id, so two runs of this binary at the same
// time would use the same files.
std::filesystem::path scratch_file(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string("orvek-bench-") + name);
}

void BM_WriteHtml(benchmark::State& state) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(write_html(document));
    // Throughput counts bytes of document text, not bytes of produced HTML, so write and read
    // figures use the same base.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

void BM_ReadHtml(benchmark::State& state) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    // The page is written once, outside the timed loop, so only the import is measured.
    const std::string page = write_html(document);
    for (auto _ : state) benchmark::DoNotOptimize(read_html(page));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

// An ordinary page as other programs write it: paragraphs and headings with indented
// source lines, emphasis elements, links, spans with inline styles and references.
std::string make_foreign_page(std::size_t bytes) {
    // Unlike make_document, most special characters arrive here as entities (including &nbsp;), so
    // the import also has to decode references.
    static const char* words[] = {"Haus", "gr&uuml;&szlig;en", "und", "der", "Stra\xC3\x9F" "e",
                                  "100%", "a&lt;b", "&amp;", "Zeile", "&euro;", "\xC3\xA4rger",
                                  "x_1", "&nbsp;"};
    // Must stay parallel to `closes`: the same index picks an opening tag and its end tag.
    static const char* opens[] = {"<b>", "<i>", "<em>", "<strong>", "<a href=\"https://example.org/x\">",
                                  "<span style=\"font-weight: 700; font-style: italic\">",
                                  "<span class=\"note\">", "<u>", "<sup>"};
    // Both span kinds at indices 5 and 6 close with "</span>"; the link and the inline style span
    // are ordinary elements for the importer to handle.
    static const char* closes[] = {"</b>", "</i>", "</em>", "</strong>", "</a>", "</span>",
                                   "</span>", "</u>", "</sup>"};
    std::mt19937 random(11);
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n  <meta charset=\"utf-8\">\n"
        "  <title>Seite</title>\n  <style>p { margin: 0 }</style>\n</head>\n<body>\n";
    while (page.size() < bytes) {
        // One block in eight is a heading, the others are paragraphs.
        page += random() % 8 == 0 ? "  <h2>" : "  <p>";
        // After "  <h2>" the last two characters are '2' and '>', while after "  <p>" they are 'p'
        // and '>', so this recovers which opening tag was just appended.
        bool heading = page.back() == '>' && page[page.size() - 2] == '2';
        // Each block has 2 to 13 pieces.
        int pieces = 2 + static_cast<int>(random() % 12);
        for (int k = 0; k < pieces; ++k) {
            // About one piece in three is a two-word run inside an element, for example "<em>Haus
            // und</em>"; the others are a bare word.
            if (random() % 3 == 0) {
                std::size_t kind = random() % std::size(opens);
                page += opens[kind];
                page += words[random() % std::size(words)];
                page += ' ';
                page += words[random() % std::size(words)];
                page += closes[kind];
            } else {
                page += words[random() % std::size(words)];
            }
            // About one separator in ten is a newline and an indent, as in source formatted by
            // hand.
            page += random() % 10 == 0 ? "\n    " : " ";
        }
        page += heading ? "</h2>\n" : "</p>\n";
    }
    // The closing tags come after the size check, so the page ends slightly past `bytes`.
    page += "</body>\n</html>\n";
    return page;
}

// Built once per size on the first call; any argument other than 1 returns the 10 MB page.
const std::string& foreign_page_of(std::size_t megabytes) {
    static const std::string one = make_foreign_page(1 << 20);
    static const std::string ten = make_foreign_page(10 << 20);
    return megabytes == 1 ? one : ten;
}

// Foreign pages are counted in bytes of HTML, not of the text they give.
void BM_ReadForeignHtml(benchmark::State& state) {
    const std::string& page = foreign_page_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Result<Document> read = read_html(page);
        // A failed import marks the benchmark as failed with the import's own message instead of
        // timing errors.
        if (!read) state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

// A page like the benchmark corpus of the whole-process comparison with pandoc: literal
// German prose in p elements, about one word in seven inside strong, em, u, s, sup or
// sub (a few nested), some br, under a small head.
std::string make_corpus_page(std::size_t bytes) {
    // Literal text with a single entity ("&amp;"), so most bytes go straight through without
    // reference decoding.
    static const char* words[] = {"der", "Straße", "Grüße", "und", "Müller", "&amp;", "Söhne",
                                  "kommt", "über", "die", "Brücke", "z.\xC2\xA0" "B.", "heute",
                                  "„Wort“", "Größe", "1.234,56\xC2\xA0€", "während", "Tür"};
    static const char* tags[] = {"strong", "em", "u", "s", "sup", "sub"};
    std::mt19937 random(13);
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Korpus</title>\n</head>\n<body>\n";
    while (page.size() < bytes) {
        page += "<p>";
        // Paragraphs hold 20 to 99 words.
        int count = 20 + static_cast<int>(random() % 80);
        for (int k = 0; k < count; ++k) {
            // A separator goes before every word except the first; about one in forty is a line
            // break element instead of a space.
            if (k > 0) page += random() % 40 == 0 ? "<br>" : " ";
            const char* word = words[random() % std::size(words)];
            // Six words in seven are written bare; the seventh falls through to be wrapped.
            if (random() % 7 != 0) {
                page += word;
                continue;
            }
            const char* tag = tags[random() % std::size(tags)];
            // About one wrapped word in twenty gets a second element inside, drawn from the first
            // four tags only, so sup and sub never appear inside; for example tag "sup" with inner
            // "em" gives "<sup><em>Tür</em></sup>".
            const char* inner = random() % 20 == 0 ? tags[random() % 4] : nullptr;
            page += std::string("<") + tag + ">";
            if (inner) page += std::string("<") + inner + ">";
            page += word;
            if (inner) page += std::string("</") + inner + ">";
            page += std::string("</") + tag + ">";
        }
        page += "</p>\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

const std::string& corpus_page_of(std::size_t megabytes) {
    // These sizes are decimal (1 000 000 bytes), unlike the binary megabytes of the other two
    // generators.
    static const std::string one = make_corpus_page(1'000'000);
    static const std::string ten = make_corpus_page(10'000'000);
    return megabytes == 1 ? one : ten;
}

// Corpus pages are counted in bytes of HTML.
void BM_ReadCorpusHtml(benchmark::State& state) {
    const std::string& page = corpus_page_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Result<Document> read = read_html(page);
        if (!read) state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

// The same page through the parser path of the import (tree and walk), for comparison.
void BM_ReadCorpusHtmlParsed(benchmark::State& state) {
    const std::string& page = corpus_page_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Same page and byte count as BM_ReadCorpusHtml, so the two figures can be set side by
        // side.
        Result<Document> read = read_html_parsed(page);
        if (!read) state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

// Reference figures for the HTML import: the parser alone (with the options the import
// uses, tree freed again) and the nesting pre-scan alone, on the same bytes as above.
void parse_only(benchmark::State& state, const std::string& page) {
    // Starts from the library defaults and changes only the error limit.
    GumboOptions options = kGumboDefaultOptions;
    // A limit of zero keeps gumbo from recording parse errors, so no error list is built during
    // the parse.
    options.max_errors = 0;
    for (auto _ : state) {
        // The whole tree is built and freed in each iteration, so the timing includes freeing.
        GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
        benchmark::DoNotOptimize(output);
        // The output has to be destroyed with the same options it was parsed with.
        gumbo_destroy_output(&options, output);
    }
}

// The page comes from write_html but bytes are counted as document text, matching BM_ReadHtml so
// the floor can be compared with the full import directly.
void BM_GumboFloorExported(benchmark::State& state) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    const std::string page = write_html(document);
    parse_only(state, page);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

void BM_GumboFloorForeign(benchmark::State& state) {
    const std::string& page = foreign_page_of(static_cast<std::size_t>(state.range(0)));
    parse_only(state, page);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

// Counted in bytes of HTML, like BM_ReadCorpusHtml.
void BM_GumboFloorCorpus(benchmark::State& state) {
    const std::string& page = corpus_page_of(static_cast<std::size_t>(state.range(0)));
    parse_only(state, page);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void BM_NestingScanExported(benchmark::State& state) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    const std::string page = write_html(document);
    // Only the pre-scan runs here; no tree is built.
    for (auto _ : state) benchmark::DoNotOptimize(html_shape(page));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

// A page deeper than the limit, refused before parsing: n times "<x><y></x>" (the end
// tag closes y, so every x stays open), then n empty paragraphs, which the parser's work
// per tag would make quadratic. Linear in n.
void BM_RefuseMisnestedUnknownElements(benchmark::State& state) {
    // The argument is n, not megabytes; n = 10000 gives 10000 × 10 + 10000 × 7 = 170000 bytes.
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string page;
    // For n = 2 the page starts "<x><y></x><x><y></x>", leaving two x elements open.
    for (std::size_t i = 0; i < n; ++i) page += "<x><y></x>";
    for (std::size_t i = 0; i < n; ++i) page += "<p></p>";
    for (auto _ : state) {
        Result<Document> read = read_html(page);
        // A successful read means the page got through, so the run is marked failed instead of
        // reporting a time for the wrong path.
        if (read) state.SkipWithError("not refused");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void BM_WriteLatex(benchmark::State& state) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    // Counted in document text bytes, like the HTML writer, so the two export figures share a
    // base.
    for (auto _ : state) benchmark::DoNotOptimize(latex::write(document));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

// Whole file operations: temporary file, sync and rename included.
void BM_SaveFile(benchmark::State& state, Format format, const char* name) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path path = scratch_file(name);
    for (auto _ : state) {
        // Every iteration overwrites the same file, so each save starts with a file already at the
        // path.
        Result<void> written = formats::write(path, format, document);
        if (!written) state.SkipWithError(written.error().c_str());
    }
    // The scratch file is removed only after the loop; a failed write still reaches this line.
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

void BM_OpenFile(benchmark::State& state, Format format, const char* name) {
    const Document& document = document_of(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path path = scratch_file(name);
    // The file is written once before timing; a failed write marks the run but does not stop the
    // loop from starting.
    if (!formats::write(path, format, document)) state.SkipWithError("cannot write");
    for (auto _ : state) {
        // LaTeX is read back through read_latex_source; the other formats go through formats::read
        // with the given format.
        Result<Document> read = format == Format::Latex ? read_latex_source(path)
                                                        : formats::read(path, format);
        if (!read) state.SkipWithError(read.error().c_str());
        benchmark::DoNotOptimize(read);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.text.size()));
}

// The arguments are megabytes and select the 1 or 10 MB input through document_of and the other
// size helpers.
BENCHMARK(BM_WriteHtml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHtml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadForeignHtml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCorpusHtml)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCorpusHtmlParsed)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboFloorCorpus)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboFloorExported)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboFloorForeign)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestingScanExported)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
// The arguments here are repetition counts n for the misnested page, not megabytes.
BENCHMARK(BM_RefuseMisnestedUnknownElements)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLatex)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
// Each capture adds a name suffix and passes the format and a file name of its own, so no two file
// benchmarks share a scratch file.
BENCHMARK_CAPTURE(BM_SaveFile, plain_text, Format::PlainText, "save.txt")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveFile, html, Format::Html, "save.html")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveFile, latex, Format::Latex, "save.tex")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenFile, plain_text, Format::PlainText, "open.txt")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenFile, html, Format::Html, "open.html")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenFile, latex_source, Format::Latex, "open.tex")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvek

// Provides main, which parses the benchmark command line flags and runs every registered
// benchmark.
BENCHMARK_MAIN();
