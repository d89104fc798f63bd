// Word export and import throughput on generated documents of 1 MB and 10 MB of text
// with emphasis, beside the two floors measured on the same bytes: deflating the main
// document part at level 6 (export) and inflating it plus an Expat parse with no
// handlers (import). All rates are in bytes of document text per second.
#include <benchmark/benchmark.h>

#include <expat.h>
#include <zlib.h>

#include <cstdio>
#include <map>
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
};

std::string deflate_level6(const std::string& input) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, input.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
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

// Inflates the deflated part in pieces of 64 KiB and parses them with a
// namespace-aware Expat parser that has no handlers.
void BM_ImportFloorInflateParse(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    std::string chunk(1 << 16, '\0');
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.deflated.data()));
        stream.avail_in = static_cast<uInt>(f.deflated.size());
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
        int status = Z_OK;
        while (status == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
            stream.avail_out = static_cast<uInt>(chunk.size());
            status = inflate(&stream, Z_NO_FLUSH);
            int got = static_cast<int>(chunk.size() - stream.avail_out);
            if (XML_Parse(parser, chunk.data(), got, status == Z_STREAM_END) != XML_STATUS_OK) {
                state.SkipWithError("parse failed");
                break;
            }
        }
        XML_ParserFree(parser);
        inflateEnd(&stream);
    }
    set_counters(state, f);
}

constexpr std::int64_t MB1 = 1'000'000;
constexpr std::int64_t MB10 = 10'000'000;

BENCHMARK(BM_WordExport)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFloorDeflate)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordImport)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFloorInflateParse)->Arg(MB1)->Arg(MB10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
