#pragma once

// What the line-end counter shares with a scan path's own counting loop
// (see scan_table::count_bytes). The step over plain text is static, so
// that each file compiles its own copy with its own instruction set, and
// no copy built for AVX2 is seen from outside (see scan/avx2.cpp).

#include <cstddef>

#include "translate/line_end_counts.h"
#include "translate/line_reader.h"

// Bytes of text alone, count of them (at most 32), none special and none
// after a SUB, whose line ends are the bits of ends: the line's length from
// them, and the last byte kept.
static inline void count_plain_text(line_end_counts& c, const unsigned char* at, unsigned count, unsigned ends) {
    if (ends == 0) {
        c.line_length += count;
    } else {
        c.line_too_long = c.line_too_long || c.line_length + static_cast<unsigned>(__builtin_ctz(ends)) >= LINE_LIMIT;
        c.line_length = static_cast<unsigned>(__builtin_clz(ends)) - (32 - count);  // after the last end
    }
    c.line_too_long = c.line_too_long || c.line_length >= LINE_LIMIT;
    c.last_kept = at[count - 1];
    c.has_text = true;
}

// What count bytes at at, not all plain text, say of the text's kinds and
// of its lines; their line ends are counted apart.
void count_kinds(line_end_counts& counts, const unsigned char* at, std::size_t count);
