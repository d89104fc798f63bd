// The command-line tools and their dispatch table.
#include "app/cli.h"
#include "app/cli_search.h"
#include "app/cli_spell.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <cstdio>
#include <string>

#include "formats/format.h"
#include "formats/transfer.h"
#ifdef ORVEK_WITH_GUI
#include "gui/print_pages.h"
#endif

namespace orvek::cli {

namespace {

// The tools. The search tools (find, replace) are added here as further rows.
constexpr std::array COMMANDS{
    Command{"convert", run_convert},
    Command{"dump", run_dump},
    Command{"find", run_find},
    Command{"replace", run_replace},
    Command{"spell", run_spell},
    Command{"--help", run_help},
    Command{"--version", run_version},
};

// Printed unchanged by run_help; it lists the tools of COMMANDS and the meaning of each exit
// status.
constexpr std::string_view HELP =
    "Aufruf:\n"
    "  orvek-editor [DATEI …]\n"
    "      öffnet den Editor, jede Datei in einem eigenen Fenster\n"
    "  orvek-editor convert EINGABE AUSGABE\n"
    "      liest EINGABE, wie der Editor sie öffnet, und schreibt AUSGABE wie\n"
    "      „Speichern unter…“ (die Formate folgen aus den Dateinamen)\n"
    "  orvek-editor dump DATEI\n"
    "      gibt das geöffnete Dokument als JSON-Liste seiner Abschnitte aus\n"
    "  orvek-editor find [--regex] [--ignore-case] [--replace ERSATZ] MUSTER DATEI\n"
    "      gibt jeden Treffer als JSON-Objekt auf einer Zeile aus (Byte-Positionen)\n"
    "  orvek-editor replace [--regex] [--ignore-case] MUSTER ERSATZ EINGABE AUSGABE\n"
    "      ersetzt jeden Treffer wie „Alle ersetzen“ und schreibt AUSGABE\n"
    "  orvek-editor spell [--lang SPRACHE] [--no-suggestions] DATEI\n"
    "      gibt jedes falsch geschriebene Wort als JSON-Objekt auf einer Zeile aus,\n"
    "      mit bis zu fünf Vorschlägen (SPRACHE etwa de_DE; Exit-Status 1, wenn es\n"
    "      welche gibt)\n"
    "  orvek-editor --help\n"
    "      zeigt diese Hilfe\n"
    "  orvek-editor --version\n"
    "      zeigt die Version\n"
    "\n"
    "Exit-Status: 0 bei Erfolg, 1 bei einem abgelehnten oder gescheiterten Vorgang,\n"
    "2 bei einem Aufruffehler.\n";

// Writes all of the text and flushes, so a short write or a failed flush gives false; callers turn
// false into EXIT_FAILED.
bool write_stdout(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

void print_error(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
}

// Prints the expected form of one tool's call on stderr and returns EXIT_USAGE, so a tool can
// return usage(...) directly on a wrong argument count.
int usage(std::string_view form) {
    std::string message = "Aufruf: orvek-editor ";
    message += form;
    message += "\nHilfe: orvek-editor --help";
    print_error(message);
    return EXIT_USAGE;
}

}  // namespace

// A LaTeX path goes to read_latex_source; every other format implied by the name goes through
// formats::read.
Result<Document> open_document(const std::string& path) {
    Format format = Format::from_path(path);
    if (format == Format::Latex) return read_latex_source(path);
    return formats::read(path, format);
}

Result<formats::MappedText> open_text(const std::string& path) {
    return formats::MappedText::open(path, Format::from_path(path));
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, done, i - done);
        done = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    // The tail after the last escaped byte, or the whole text when nothing needed escaping.
    out.append(text, done, text.size() - done);
    out += '"';
}

// One JSON array on one line, with an object for each run holding its text and style number, for
// example [{"text": "ab", "style": 0}].
std::string runs_json(const Document& document) {
    std::string out = "[";
    bool first = true;
    for (const Run& run : runs(document)) {
        if (!first) out += ", ";
        first = false;
        out += "{\"text\": ";
        append_json_string(out, run.text);
        out += ", \"style\": ";
        out += std::to_string(run.style);
        out += '}';
    }
    out += "]\n";
    return out;
}

namespace {

// The extension is compared in lower case, so report.PDF counts as well; a name without an
// extension gives an empty string and is not a PDF.
bool is_pdf(const std::filesystem::path& target) {
    std::string extension = target.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

}  // namespace

// True only for exactly convert INPUT OUTPUT with an output ending in .pdf; argv[0] is the
// program, hence argc 4.
bool needs_printing(int argc, char** argv) {
    return argc == 4 && std::string_view(argv[1]) == "convert" && is_pdf(argv[3]);
}

// The converted file: a PDF of the printed pages for a name ending in .pdf, else the
// format the name implies.
Result<void> write_target(const std::filesystem::path& target, const Document& document) {
    // Without the GUI build, a .pdf target fails with a message instead of falling through to a
    // format taken from the name.
    if (is_pdf(target)) {
#ifdef ORVEK_WITH_GUI
        return gui::write_pdf(target, document);
#else
        return failure("PDF-Ausgabe ist in dieser Ausgabe des Programms nicht enthalten.");
#endif
    }
    return formats::write(target, Format::from_path(target), document);
}

// A failed read and a failed write both print their message and give EXIT_FAILED; a wrong argument
// count gives EXIT_USAGE.
int run_convert(std::span<char* const> arguments) {
    if (arguments.size() != 2) return usage("convert EINGABE AUSGABE");
    Result<Document> document = open_document(arguments[0]);
    if (!document) {
        print_error(document.error());
        return EXIT_FAILED;
    }
    std::string target = arguments[1];
    if (Result<void> written = write_target(target, *document); !written) {
        print_error(written.error());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int run_dump(std::span<char* const> arguments) {
    if (arguments.size() != 1) return usage("dump DATEI");
    Result<Document> document = open_document(arguments[0]);
    if (!document) {
        print_error(document.error());
        return EXIT_FAILED;
    }
    std::string json = runs_json(*document);
    // Same test as write_stdout: a short write or a failed flush is a failure, reported without a
    // message.
    if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0)
        return EXIT_FAILED;
    return EXIT_OK;
}

int run_help(std::span<char* const> arguments) {
    if (!arguments.empty()) return usage("--help");
    return write_stdout(HELP) ? EXIT_OK : EXIT_FAILED;
}

int run_version(std::span<char* const> arguments) {
    if (!arguments.empty()) return usage("--version");
    return write_stdout("Orvek-Editor " ORVEK_VERSION "\n") ? EXIT_OK : EXIT_FAILED;
}

// A bare "--" is not an option: at least one character must follow the two dashes.
bool is_option(std::string_view argument) { return argument.size() > 2 && argument.starts_with("--"); }

int unknown_option(std::string_view option) {
    print_error("Unbekannte Option: " + std::string(option) + "\nHilfe: orvek-editor --help");
    return EXIT_USAGE;
}

// Exact match against the names in COMMANDS, the help and version flags included.
bool is_command(std::string_view name) {
    for (const Command& command : COMMANDS)
        if (command.name == name) return true;
    return false;
}

// argv[1] picks the tool, and the arguments after the program and tool names go to its runner.
// With no arguments, or a name not in COMMANDS, the usage line is printed and EXIT_USAGE returned.
int run(int argc, char** argv) {
    std::span<char* const> all(argv, static_cast<std::size_t>(argc));
    for (const Command& command : COMMANDS)
        if (argc >= 2 && command.name == all[1]) return command.run(all.subspan(2));
    return usage("convert|dump|find|replace|spell …");
}

}  // namespace orvek::cli
