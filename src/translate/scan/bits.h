#pragma once

// The bit helpers of the masks every scan path makes, a bit for each byte
// of a window, the first byte in bit 0. Static, so that each path's file
// compiles its own copy with its own instruction set (see window.h).

#include <cstddef>
#include <cstdint>

// For the steps of a window, which the compiler would otherwise not always
// put inside the loop (see run_lines in path_table.h).
#define EOLFIX_ALWAYS_INLINE __attribute__((always_inline)) inline

namespace eolfix::scan {

static inline std::size_t lowest_bit(std::uint64_t mask) { return static_cast<unsigned>(__builtin_ctzll(mask)); }

static inline std::size_t past_highest_bit(std::uint64_t mask) {
    return (63U ^ static_cast<unsigned>(__builtin_clzll(mask))) + 1;
}

// Without the popcnt instruction (x86-64 before it, the SSE2 path)
// __builtin_popcountll is a call into the runtime.
static inline std::size_t count_bits_in_words(std::uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555ULL;
    mask = (mask & 0x3333333333333333ULL) + ((mask >> 2) & 0x3333333333333333ULL);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((mask * 0x0101010101010101ULL) >> 56);
}

}  // namespace eolfix::scan
