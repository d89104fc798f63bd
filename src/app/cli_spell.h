// The spelling tool of the command line.
#pragma once

#include <span>

namespace orvek::cli {

// spell [--lang TAG] [--no-suggestions] FILE: prints every misspelled word of the opened
// document as one JSON object per line, {"line", "column", "offset", "word",
// "suggestions"} (up to five; none asked for with --no-suggestions, as asking costs far
// more than checking); exits 0 when there is none, 1 when there are some (or the check
// could not run), 2 on a usage error.
int run_spell(std::span<char* const> arguments);

}  // namespace orvek::cli
