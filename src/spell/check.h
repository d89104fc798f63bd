// The misspelled words of a text: the words to check that the dictionary does not know.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "spell/dictionary.h"
#include "spell/words.h"

namespace orvek::spell {

// Calls `visit` with every misspelled word of `text`, in order. An abbreviation counts with
// the dot that follows it ("usw."); of a hyphenated word that is wrong, only the wrong
// parts are marked ("Hauss" in "Hauss-Tür"), or the whole when every part is right alone.
// `latex_open`: for LaTeX read a line at a time, the math or skipped environment still
// open where `text` starts (see latex_open_at_end).
void for_each_misspelling(std::string_view text, Markup markup, Dictionary& dictionary,
                          const std::function<void(ByteRange)>& visit, std::string_view latex_open = {});

std::vector<ByteRange> misspellings(std::string_view text, Markup markup, Dictionary& dictionary,
                                    std::string_view latex_open = {});

}  // namespace orvek::spell
