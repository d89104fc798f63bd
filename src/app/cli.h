// The command-line tools: the editor's reading, converting and searching for scripts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "document/document.h"
#include "document/result.h"
#include "formats/mapped_text.h"

namespace orvek::cli {

// Exit statuses: success, a refused or failed operation, a usage error.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// One tool: its name (the first argument) and its entry, which receives the arguments
// after the name.
struct Command {
    std::string_view name;
    int (*run)(std::span<char* const> arguments);
};

// True when `name` names a tool of the table (--help and --version among them).
bool is_command(std::string_view name);

// True for an argument that is an option ("--" and more) rather than a file to open.
bool is_option(std::string_view argument);

// An option that names no tool: a usage error.
int unknown_option(std::string_view option);

// --help: every form of the command line, on standard output.
int run_help(std::span<char* const> arguments);

// --version: the program's name and version, on standard output.
int run_version(std::span<char* const> arguments);

// True for a command line whose output only the printing of the GUI's libraries makes:
// convert with a target named *.pdf.
bool needs_printing(int argc, char** argv);

// Runs the tool named by argv[1] with the remaining arguments.
int run(int argc, char** argv);

// convert IN OUT: reads IN as the editor opens it, writes OUT as "Speichern unter…" does.
int run_convert(std::span<char* const> arguments);

// dump FILE: the opened document as a JSON array of runs.
int run_dump(std::span<char* const> arguments);

// Reads a file as the editor's open flow does: LaTeX as source text, every other format
// converted by the format its name implies. Prints the message and returns nothing on
// failure.
Result<Document> open_document(const std::string& path);

// The text of the document that open_document gives, read without building its styles
// and mapped rather than copied where the format allows (plain text, LaTeX): what the
// search tool looks at.
Result<formats::MappedText> open_text(const std::string& path);

// Appends `text` as a JSON string literal (with quotes).
void append_json_string(std::string& out, std::string_view text);

// The document as `[{"text": "...", "style": N}, ...]`.
std::string runs_json(const Document& document);

}  // namespace orvek::cli
