// What the recovery snapshots cost the whole process (every thread), typing at the end
// of a large document: bytes written to the recovery folder, CPU per keystroke and peak
// resident memory, at 1, 50 and 200 MB of short lines.
//
//   recovery_cost            runs each size in a process of its own (peak memory is per
//                            process) and prints one line per size
//   recovery_cost MB         one size
//
// Per size: the file is read as the editor reads it, one character typed at the end
// and followed until its first snapshot (the document's first whole copy) is written;
// then 20 keys are typed at the end at 4 a second, a frame every 1/60 s of a simulated
// clock calling follow() as the window does (the writer waited for after each frame,
// so that its work falls inside). CPU is getrusage(RUSAGE_SELF): all threads. Bytes are
// /proc/self/io's wchar: everything the process handed to write(), which here is only
// the recovery writer. The same 20 keys typed once more without recovery give the
// typing's own CPU, for comparison.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/transfer.h"
#include "recovery/recovery.h"

namespace {

using namespace orvek;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

long long written_bytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

// One key typed at the end, recorded as the text area records it.
void type_key(Editor& editor, char c) {
    const std::size_t byte = editor.document.text.size();
    const std::size_t index = editor.document.styles.size();
    editor.document.text.insert(byte, 1, c);
    editor.document.styles.insert(index, 1, Style{0});
    editor.remember_change(DocumentChange{"", {}, byte, index, 1, 1});
}

int run_size(long megabytes) {
    std::string folder = (std::filesystem::temp_directory_path() / "orvek-recovery-cost-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    const std::filesystem::path file = std::filesystem::path(folder) / "korpus.txt";
    {
        std::ofstream out(file, std::ios::binary);
        static const char* const LINES[] = {"Grüße aus dem Editor\n", "über die Straße\n", "kurze Zeile\n"};
        std::size_t size = 0;
        for (std::size_t n = 0; size < static_cast<std::size_t>(megabytes) << 20; ++n) {
            out << LINES[n % 3];
            size += std::char_traits<char>::length(LINES[n % 3]);
        }
    }
    Editor editor;
    {
        Result<Document> read = formats::read(file, Format::from_path(file));
        if (!read) return 1;
        editor.document = std::move(*read);
    }
    editor.path = file;
    editor.mark_saved();
    const double opened_peak = peak_mib();

    recovery::Options options;
    options.folder = std::filesystem::path(folder) / "recovery";
    auto started = recovery::Recovery::start(options);
    if (!started) return 1;
    recovery::Recovery& r = **started;
    double now = 0;
    const double frame = 1.0 / 60;
    auto follow = [&] {
        r.follow(1, editor, editor.modified(), recovery::Place{0, 0, 800, 600}, now);
        r.wait_idle();
        now += frame;
    };
    // The first change and its first snapshot: the whole document, once.
    const long long before_first = written_bytes();
    const double cpu_before_first = cpu_seconds();
    type_key(editor, 'x');
    while (r.written() == 0) follow();
    const long long first_bytes = written_bytes() - before_first;
    const double first_cpu = cpu_seconds() - cpu_before_first;

    // 20 keys at 4 a second: 15 frames per key.
    const int KEYS = 20;
    const long long bytes_before = written_bytes();
    const std::uint64_t snapshots_before = r.written();
    const double cpu_before = cpu_seconds();
    for (int k = 0; k < KEYS; ++k) {
        type_key(editor, static_cast<char>('a' + k));
        for (int f = 0; f < 15; ++f) follow();
    }
    // The last keys' snapshot too.
    for (int f = 0; f < 150; ++f) follow();
    const double cpu_keys = cpu_seconds() - cpu_before;
    const long long bytes_keys = written_bytes() - bytes_before;
    const std::uint64_t snapshots = r.written() - snapshots_before;

    // The same keys without recovery: the typing's own share.
    const double cpu_plain_before = cpu_seconds();
    for (int k = 0; k < KEYS; ++k) type_key(editor, static_cast<char>('a' + k));
    const double cpu_plain = cpu_seconds() - cpu_plain_before;
    editor.edits = EditLog{};

    std::printf(
        "%4ld MB: first snapshot %.1f MB written, %.0f ms CPU | 20 keys: %.1f KB written in %llu snapshots, "
        "CPU %.3f ms per key (typing alone %.3f ms) | peak RSS %.0f MiB (%.0f MiB after opening)\n",
        megabytes, static_cast<double>(first_bytes) / 1e6, first_cpu * 1e3, static_cast<double>(bytes_keys) / 1e3,
        static_cast<unsigned long long>(snapshots), cpu_keys * 1e3 / KEYS, cpu_plain * 1e3 / KEYS, peak_mib(),
        opened_peak);
    std::fflush(stdout);
    started->reset();
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return run_size(std::strtol(argv[1], nullptr, 10));
    int status = 0;
    for (const char* size : {"1", "50", "200"}) {
        std::string command = std::string("'") + argv[0] + "' " + size;
        if (std::system(command.c_str()) != 0) status = 1;
    }
    return status;
}
