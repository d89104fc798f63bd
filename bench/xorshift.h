// A small deterministic generator for the benchmarks' made-up documents (xorshift64),
// so that every run measures the same text.
#pragma once

#include <cstdint>

namespace orvek::bench {

struct XorShift {
    std::uint64_t state;
    std::uint64_t operator()() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

}  // namespace orvek::bench
