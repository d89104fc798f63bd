// The spelling tool of the command line.
#pragma once

#include <span>

namespace orvek::cli {

// spell [--lang TAG] FILE: prints every misspelled word of the opened document as one JSON
// object per line, {"line", "column", "offset", "word", "suggestions"}; exits 0 when there
// is none, 1 when there are some (or the check could not run), 2 on a usage error.
int run_spell(std::span<char* const> arguments);

}  // namespace orvek::cli
