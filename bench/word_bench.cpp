// Word export and import throughput on generated documents of 1 MB and 10 MB of text
// with emphasis, beside the floors measured on the same bytes with libdeflate, which the
// converters use: deflating the main document part at level 6 (export), inflating it
// (import), and inflating it plus an Expat parse with no handlers. All rates are in
// bytes of document text per second.
#include <benchmark/benchmark.h>

#include <expat.h>
#include <libdeflate.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "formats/word.h"
#include "word_bench_document.h"

namespace {

using namespace orvek;

struct Fixture {
    Document doc;
    std::string xml;        // the main document part
    std::string deflated;   // the part, raw deflate at level 6
    std::string package;    // the whole .docx
    std::uint32_t crc = 0;  // of the part
};

// Raw deflate at level 6, the compressor allocated each time as the export does.
std::string deflate_level6(const std::string& input) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::string out(libdeflate_deflate_compress_bound(compressor, input.size()), '\0');
    out.resize(libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(),
                                           out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}



const Fixture& fixture(std::size_t text_bytes) {
    static std::map<std::size_t, Fixture> cache;
    auto found = cache.find(text_bytes);
    if (found != cache.end()) return found->second;
    Fixture f;
    f.doc = word_bench::make_document(text_bytes);
    f.xml = word_document_xml(f.doc).value();
    f.deflated = deflate_level6(f.xml);
    f.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, f.xml.data(), f.xml.size()));
    f.package = write_word_package(f.doc).value();
    return cache.emplace(text_bytes, std::move(f)).first->second;
}

void set_counters(benchmark::State& state, const Fixture& f) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.doc.text.size()));
    state.counters["xml_MB"] = static_cast<double>(f.xml.size()) / 1e6;
    state.counters["docx_MB"] = static_cast<double>(f.package.size()) / 1e6;
}

void BM_WordExport(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Result<std::string> package = write_word_package(f.doc);
        benchmark::DoNotOptimize(package->data());
    }
    set_counters(state, f);
}

// The main part alone, as the export builds it before deflating.
void BM_WordDocumentXml(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Result<std::string> xml = word_document_xml(f.doc);
        benchmark::DoNotOptimize(xml->data());
    }
    set_counters(state, f);
}

void BM_ExportFloorDeflate(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string out = deflate_level6(f.xml);
        benchmark::DoNotOptimize(out.data());
    }
    set_counters(state, f);
}

void BM_WordImport(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Result<Document> doc = read_word_package(f.package);
        if (!doc || doc->text.size() != f.doc.text.size()) state.SkipWithError("import failed");
        benchmark::DoNotOptimize(doc->text.data());
    }
    set_counters(state, f);
}

// The part inflated into a buffer of its known size and its CRC taken, as the import
// does before parsing.
std::unique_ptr<char[]> inflate_part(const Fixture& f, benchmark::State& state) {
    auto out = std::make_unique_for_overwrite<char[]>(f.xml.size());
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (libdeflate_deflate_decompress(decompressor, f.deflated.data(), f.deflated.size(),
                                      out.get(), f.xml.size(), nullptr) != LIBDEFLATE_SUCCESS ||
        libdeflate_crc32(0, out.get(), f.xml.size()) != f.crc) {
        state.SkipWithError("inflate failed");
    }
    libdeflate_free_decompressor(decompressor);
    return out;
}

void BM_ImportFloorInflate(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(inflate_part(f, state).get());
    set_counters(state, f);
}

// Inflation as above, then a namespace-aware Expat parser with no handlers.
void BM_ImportFloorInflateParse(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<char[]> xml = inflate_part(f, state);
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
        if (XML_Parse(parser, xml.get(), static_cast<int>(f.xml.size()), XML_TRUE) !=
            XML_STATUS_OK) {
            state.SkipWithError("parse failed");
        }
        XML_ParserFree(parser);
    }
    set_counters(state, f);
}

constexpr std::int64_t MB1 = 1'000'000;
constexpr std::int64_t MB10 = 10'000'000;

BENCHMARK(BM_WordExport)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordDocumentXml)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFloorDeflate)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordImport)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFloorInflate)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFloorInflateParse)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
