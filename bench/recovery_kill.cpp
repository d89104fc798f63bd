// The writer against kill -9 at random moments (driven by recovery_kill.sh).
//
//   recovery_kill run FOLDER LOG SEED   edits a 1 MB document at random (typing, deleting,
//                                       undo, redo, replacing up to 200 KB, saving) with
//                                       a frame every 1/60 s, following it into FOLDER
//                                       with a low compaction floor so that compactions
//                                       and large appends happen often; after each frame
//                                       that changed something it appends "<time> <sum>
//                                       <modified> <compactions so far>" to LOG. Runs until killed.
//   recovery_kill check FOLDER LOG TIME reads back what the killed run left and checks it
//                                       against LOG: the restored document (or, with
//                                       nothing to restore, an unmodified one) must be one
//                                       the run had at some moment in the 2 s (plus
//                                       ALLOWANCE for the writer's sync) before TIME.
// Times are CLOCK_REALTIME seconds. Exit status 0 when the check holds, 1 otherwise.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "document/unicode.h"
#include "recovery/journal.h"
#include "recovery/recovery.h"

namespace {

using namespace orvek;

constexpr double WINDOW = 2.0;
constexpr double ALLOWANCE = 0.5;

double realtime() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::uint64_t sum_of(const Document& doc) {
    std::string_view text = doc.text.view();
    std::uint64_t h = recovery::check_sum(text);
    std::vector<Style> styles = doc.styles.to_vector(0, doc.styles.size());
    std::string_view style_bytes(reinterpret_cast<const char*>(styles.data()), styles.size());
    return h ^ (recovery::check_sum(style_bytes) * 31);
}

// Replaces characters [start, start + removed) by `text` in `style` and records it.
void edit(Editor& editor, std::size_t start, std::size_t removed, std::string_view text, Style style) {
    Document before = editor.document;
    Document& doc = editor.document;
    const std::size_t b0 = byte_offset(doc, start), b1 = byte_offset(doc, start + removed);
    doc.text.replace(b0, b1 - b0, text);
    doc.styles.erase(start, removed);
    std::vector<Style> styles;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!unicode::is_char_start(static_cast<unsigned char>(text[i]))) continue;
        styles.push_back(text[i] == '\n' ? Style{0} : style);
    }
    doc.styles.insert(start, styles.data(), styles.size());
    editor.remember(std::move(before));
}

int run(const std::filesystem::path& folder, const char* log_path, unsigned seed) {
    std::mt19937 random(seed);
    recovery::Options options;
    options.folder = folder;
    options.compact_floor = 256 * 1024;
    auto started = recovery::Recovery::start(options);
    if (!started) return 1;
    recovery::Recovery& r = **started;
    Editor editor;
    static const char* const LINES[] = {"Grüße aus dem Editor\n", "über die Straße\n", "kurze Zeile\n"};
    for (std::size_t n = 0; editor.document.text.size() < (1u << 20); ++n) push(editor.document, LINES[n % 3], 0);
    editor.mark_saved();
    FILE* log = std::fopen(log_path, "w");
    if (!log) return 1;
    const Style styles[] = {0, BOLD, ITALIC, UNDERLINE | SMALL_CAPS};
    auto line = [&] {
        std::fprintf(log, "%.6f %016llx %d %llu\n", realtime(),
                     static_cast<unsigned long long>(sum_of(editor.document)), editor.modified() ? 1 : 0,
                     static_cast<unsigned long long>(r.compactions()));
        std::fflush(log);  // in the kernel's hands: it survives the kill
    };
    line();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long frame = 0;; ++frame) {
        const std::size_t chars = editor.document.styles.size();
        const int what = std::uniform_int_distribution<int>(0, 999)(random);
        bool changed = true;
        if (what < 600) {
            const char* keys[] = {"a", "ä", "€", " ", "\n"};
            edit(editor, chars - std::min<std::size_t>(chars, random() % 50), 0, keys[random() % 5], styles[random() % 4]);
        } else if (what < 660) {
            const std::size_t at = random() % chars;
            edit(editor, at, std::min<std::size_t>(chars - at, 1 + random() % 8), "", 0);
        } else if (what < 690) {
            changed = editor.undo_step();
        } else if (what < 710) {
            changed = editor.redo_step();
        } else if (what < 790) {
            // A replacement over a large stretch (a replace-all, say): the journal soon
            // outgrows the document and is compacted.
            const std::size_t at = random() % chars;
            const std::size_t removed = std::min<std::size_t>(chars - at, random() % 400000);
            edit(editor, at, removed, std::string(random() % 400000, 'R'), styles[random() % 4]);
        } else if (what < 792) {
            editor.mark_saved();
        } else {
            changed = false;
        }
        if (changed) line();
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double t = static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
        r.follow(1, editor, editor.modified(), std::nullopt, t);
        ::usleep(1000000 / 60);
    }
}

int check(const std::filesystem::path& folder, const char* log_path, double killed) {
    struct Entry {
        double time;
        std::uint64_t sum;
        bool modified;
    };
    std::vector<Entry> entries;
    unsigned long long last_compactions = 0;
    {
        std::ifstream log(log_path);
        double time;
        std::string sum;
        int modified;
        unsigned long long compactions;
        while (log >> time >> sum >> modified >> compactions) {
            entries.push_back({time, std::stoull(sum, nullptr, 16), modified != 0});
            last_compactions = compactions;
        }
    }
    std::optional<std::uint64_t> restored;
    std::vector<recovery::OrphanSet> sets = recovery::take_orphans(folder, "");
    std::size_t files = 0;
    for (recovery::OrphanSet& set : sets) {
        for (const recovery::OrphanFile& f : set.files) {
            ++files;
            Result<recovery::Snapshot> back = recovery::read_back(f.file);
            if (!back) {
                std::printf("FAIL: unreadable: %s\n", back.error().c_str());
                return 1;
            }
            restored = sum_of(back->document);
        }
    }
    if (files > 1) {
        std::printf("FAIL: %zu documents\n", files);
        return 1;
    }
    // Each state holds from its entry to the next; one of them must hold within the window.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double until = i + 1 < entries.size() ? entries[i + 1].time : killed;
        if (until < killed - WINDOW - ALLOWANCE || entries[i].time > killed) continue;
        if (restored ? entries[i].sum == *restored : !entries[i].modified) {
            std::printf("ok: %s %.3f s before the kill, %llu compactions before\n",
                        restored ? "restored a state held" : "nothing to restore, unmodified",
                        std::max(0.0, killed - until), last_compactions);
            return 0;
        }
    }
    // Older than allowed, or no state at all: which tells a late snapshot from a wrong one.
    std::optional<double> age;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double until = i + 1 < entries.size() ? entries[i + 1].time : killed;
        if (restored ? entries[i].sum == *restored : !entries[i].modified) age = killed - until;
    }
    std::printf("FAIL: %s matches no state of the last %.1f s (%zu states logged; %s)\n",
                restored ? "the restored document" : "nothing restored, but modified:", WINDOW + ALLOWANCE, entries.size(),
                age ? ("the newest match was replaced " + std::to_string(*age) + " s before the kill").c_str()
                    : "no logged state matches");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "run")
        return run(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    if (argc == 5 && std::string(argv[1]) == "check") return check(argv[2], argv[3], std::strtod(argv[4], nullptr));
    std::fprintf(stderr, "usage: recovery_kill run FOLDER LOG SEED | check FOLDER LOG TIME\n");
    return 2;
}
