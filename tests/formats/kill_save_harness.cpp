// Kills real saves at random moments and checks what is left on disk.
//
//   kill_save_harness DIRECTORY TRIALS [BYTES [FORMATS]]
//
// FORMATS picks some of txt, html and docx (comma-separated; all by default).
// For plain text, HTML and Word in turn: a document of about BYTES bytes of text
// (default 20 MB) and a second, different one are built; the target starts as the
// first. Each trial forks a child that saves the other document onto the target with
// formats::write and kills it with SIGKILL after a random delay drawn uniformly from
// zero to 1.2 times a save's measured duration (so some children finish first). After
// every trial the target must be byte for byte one of the two documents' files, and
// the directory must hold nothing but the target once a save has run after the kill:
// a temporary file left by a kill between its link and its rename is counted, and the
// next save must remove it. Prints the figures per format; exits 1 on any torn or lost
// target or any file left beside it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "document/document.h"
#include "formats/format.h"
#include "formats/transfer.h"

namespace {

using namespace orvek;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

// One word in this many carries emphasis: lightly formatted text, a few marked words per
// paragraph.
constexpr int STYLED_EVERY = 13;

// About `bytes` bytes of German-looking text in paragraphs, some words styled;
// `seed` makes the two documents of a format differ throughout.
Document make_document(std::size_t bytes, unsigned seed) {
    static const char* const WORDS[] = {"Grüße", "aus", "dem", "Editor", "über", "Straße", "x²", "und",
                                        "Öl", "für", "Maß", "€", "Zeile", "Absatz", "Text"};
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> word(0, std::size(WORDS) - 1);
    std::uniform_int_distribution<int> style(0, 255);
    Document document;
    std::size_t size = 0;
    for (int n = 1; size < bytes; ++n) {
        std::string piece = WORDS[word(random)];
        piece += n % 40 == 0 ? "\n" : " ";
        size += piece.size();
        push(document, piece, n % STYLED_EVERY == 0 ? static_cast<Style>(style(random)) : 0);
    }
    return document;
}

struct Figures {
    int trials = 0;
    int old_kept = 0;       // the kill left the previous file
    int new_written = 0;    // the save had renamed its file before the kill
    int finished = 0;       // the child ended before the kill came
    int torn = 0;           // neither file: torn, empty or lost
    int left_by_kill = 0;   // temporary files found right after a kill
    int left_after_save = 0;  // ... still there after the next save
};

// Runs the trials for one format; returns its figures.
Figures run_format(const fs::path& root, Format format, const char* extension, int trials, std::size_t bytes,
                   std::mt19937& random) {
    fs::path directory = root / (std::string("ziel-") + extension);
    fs::create_directories(directory);
    fs::path target = directory / (std::string("dokument.") + extension);
    const Document documents[2] = {make_document(bytes, 1), make_document(bytes, 2)};
    std::string files[2];
    double save_seconds = 0;
    for (int i = 0; i < 2; ++i) {
        Clock::time_point start = Clock::now();
        if (Result<void> saved = formats::write(target, format, documents[i]); !saved) {
            std::fprintf(stderr, "reference save failed: %s\n", saved.error().c_str());
            std::exit(2);
        }
        save_seconds = std::max(save_seconds, std::chrono::duration<double>(Clock::now() - start).count());
        files[i] = read_whole(target);
    }
    std::printf("%-5s  file %.1f / %.1f MB, save %.0f ms\n", extension, files[0].size() / 1e6,
                files[1].size() / 1e6, save_seconds * 1e3);
    std::fflush(stdout);
    // The target holds document 1 now; the trials alternate from here.
    int current = 1;
    std::uniform_int_distribution<long> delay_us(0, static_cast<long>(save_seconds * 1.2e6));
    Figures figures;
    for (int trial = 0; trial < trials; ++trial) {
        int next = 1 - current;
        pid_t child = ::fork();
        if (child == 0) _exit(formats::write(target, format, documents[next]) ? 0 : 1);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            ++figures.finished;
        } else {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ++figures.trials;
        std::string content = read_whole(target);
        if (content == files[current]) {
            ++figures.old_kept;
        } else if (content == files[next]) {
            ++figures.new_written;
            current = next;
        } else {
            ++figures.torn;
            std::fprintf(stderr, "trial %d: torn target (%zu bytes)\n", trial, content.size());
            formats::write(target, format, documents[current]);
        }
        if ((trial + 1) % 100 == 0)
            std::fprintf(stderr, "%s: %d trials, %d torn or lost\n", extension, trial + 1, figures.torn);
        if (entries(directory).size() != 1) {
            ++figures.left_by_kill;
            // The next save removes what the killed one left.
            formats::write(target, format, documents[current]);
            if (entries(directory).size() != 1) {
                ++figures.left_after_save;
                std::fprintf(stderr, "trial %d: a save left files beside the target\n", trial);
            }
        }
    }
    fs::remove_all(directory);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIRECTORY TRIALS [BYTES [FORMATS]]\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    int trials = std::atoi(argv[2]);
    std::size_t bytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20'000'000;
    std::string formats = argc > 4 ? std::string(",") + argv[4] + "," : ",txt,html,docx,";
    std::random_device seed_source;
    unsigned seed = seed_source();
    std::printf("seed %u, %d trials per format, %zu bytes of text\n", seed, trials, bytes);
    std::mt19937 random(seed);
    struct Entry {
        Format format;
        const char* extension;
    };
    bool failed = false;
    for (Entry entry : {Entry{Format::PlainText, "txt"}, Entry{Format::Html, "html"}, Entry{Format::Word, "docx"}}) {
        if (formats.find(std::string(",") + entry.extension + ",") == std::string::npos) continue;
        Clock::time_point start = Clock::now();
        Figures f = run_format(root, entry.format, entry.extension, trials, bytes, random);
        std::printf("%-5s  trials %d: old kept %d, new written %d (finished before the kill %d), torn or lost %d; "
                    "temporary files left by a kill %d, left after the next save %d; %.0f s\n",
                    entry.extension, f.trials, f.old_kept, f.new_written, f.finished, f.torn, f.left_by_kill,
                    f.left_after_save, std::chrono::duration<double>(Clock::now() - start).count());
        std::fflush(stdout);
        failed = failed || f.torn != 0 || f.left_after_save != 0;
    }
    return failed ? 1 : 0;
}
