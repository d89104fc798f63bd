// Writes the hostile files of tests/formats/hostile_inputs.h at full size into a folder,
// for bench/hostile_dump.sh: the sizes at which each once cost seconds to minutes or
// hundreds of megabytes.
//   hostile_inputs FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostile_inputs.h"

using namespace orvek;

namespace {

// Binary mode writes the bytes unchanged; the stream's state reports a failure both to open and to
// write.
bool write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: hostile_inputs FOLDER\n", stderr);
        // A wrong argument count exits with status 2, set apart from the status 1 of a write
        // failure.
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    struct File {
        const char* name;
        std::string bytes;
    };
    // Every file is generated in memory before the first one is written, so all of them are held
    // at once while writing.
    const File files[] = {
        {"style_chain_20000.docx", hostile::word_style_chain(20000, false)},
        {"style_cycle_100000.docx", hostile::word_style_chain(100000, true)},
        {"handed_over_late.docx", hostile::word_package_of(hostile::word_part_handed_over_late(600000))},
        {"wide_tags.docx", hostile::word_package_of(hostile::word_part_wide_tags(15000))},
        {"long_value.docx", hostile::word_package_of(hostile::word_part_long_value(30000000))},
        {"attributes_100000.html", hostile::html_many_attributes(100000)},
        {"attributes_1000000.html", hostile::html_many_attributes(1000000)},
        {"divs_then_end_p.html", hostile::html_deep_then("<div>", 2000, "</p>", 2100000)},
        {"bold_then_end_p.html", hostile::html_deep_then("<b>", 2000, "</p>", 2100000)},
        {"divs_then_p.html", hostile::html_deep_then("<div>", 2000, "<p>", 2800000)},
        {"misnested_formatting.html", hostile::html_misnested_formatting(430000)},
        {"reopened_formatting.html", hostile::html_reopened_formatting(100, 900000)},
        {"short_paragraphs.html", hostile::html_short_paragraphs(600000)},
        {"svg_row_tables.html", hostile::html_svg_row_tables(20000)},
    };
    for (const File& file : files) {
        // An empty result from a generator is also treated as a failure; the first failure ends
        // the run with status 1, and files written before it stay in the folder.
        if (file.bytes.empty() || !write(folder / file.name, file.bytes)) {
            std::fprintf(stderr, "hostile_inputs: cannot write %s\n", file.name);
            return 1;
        }
    }
    // Reached only when every file was written.
    return 0;
}
