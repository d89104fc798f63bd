// The search dialog's answer to its window for one frame.
#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "document/match.h"

namespace orvek::search {

namespace outcome {
struct Keep {
    bool operator==(const Keep&) const = default;
};
struct CloseDialog {
    bool operator==(const CloseDialog&) const = default;
};
struct JumpTo {
    std::size_t byte_offset = 0;  // where the text cursor goes
    bool operator==(const JumpTo&) const = default;
};
struct ReplaceAll {
    std::vector<Match> matches;  // ascending, not overlapping
    bool operator==(const ReplaceAll&) const = default;
};
}  // namespace outcome

// Keep: nothing to do. CloseDialog: drop the dialog. JumpTo: put the cursor there.
// ReplaceAll: replace the matches in one undoable step.
using Outcome = std::variant<outcome::Keep, outcome::CloseDialog, outcome::JumpTo, outcome::ReplaceAll>;

}  // namespace orvek::search
