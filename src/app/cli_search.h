// The search tools of the command line: find prints the matches, replace writes the
// replaced document.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "document/match.h"

namespace orvek::cli {

// find [--regex] [--ignore-case] [--replace TEMPLATE] PATTERN FILE: searches the whole
// opened document and prints one JSON object per match and line.
int run_find(std::span<char* const> arguments);

// replace [--regex] [--ignore-case] PATTERN TEMPLATE IN OUT: replaces every match as
// "Alle ersetzen" does and writes OUT in the format its name implies.
int run_replace(std::span<char* const> arguments);

// The matches as lines of `{"start": B, "end": E, "replacement": "..."}`.
std::string matches_json_lines(const std::vector<Match>& matches);

}  // namespace orvek::cli
