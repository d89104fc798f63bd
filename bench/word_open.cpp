// Peak memory of opening a Word package.
//
//   word_open --write PATH MB   writes the benchmark document of MB megabytes of text
//   word_open PATH              opens PATH and prints the text size and the peak
//                               resident memory of the process, before and after
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "formats/word.h"
#include "word_bench_document.h"

namespace {

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvek;
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        Document doc = word_bench::make_document(std::strtoull(argv[3], nullptr, 10) * 1'000'000);
        Result<std::string> package = write_word_package(doc);
        if (!package) {
            std::fprintf(stderr, "%s\n", package.error().c_str());
            return 1;
        }
        std::ofstream(argv[2], std::ios::binary) << *package;
        std::printf("text %zu bytes, xml %zu bytes, docx %zu bytes\n", doc.text.size(),
                    word_document_xml(doc)->size(), package->size());
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: word_open [--write PATH MB | PATH]\n");
        return 2;
    }
    long before = peak_kib();
    Result<Document> doc = read_word(argv[1]);
    long after = peak_kib();
    if (!doc) {
        std::fprintf(stderr, "%s\n", doc.error().c_str());
        return 1;
    }
    double text_mib = static_cast<double>(doc->text.size()) / 1048576.0;
    std::printf("text %zu bytes (%zu characters)\n", doc->text.size(), doc->char_count());
    std::printf("peak resident: %ld KiB before, %ld KiB after opening\n", before, after);
    std::printf("peak / text: %.2f (whole process), %.2f (growth while opening)\n",
                static_cast<double>(after) / 1024.0 / text_mib,
                static_cast<double>(after - before) / 1024.0 / text_mib);
    return 0;
}
