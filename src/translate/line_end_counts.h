#pragma once

#include <cstddef>
#include <cstdint>

// What a text holds of each line end, counted over all its bytes: CR LF
// pairs, LFs not after a CR, and CRs not before an LF; and whether it
// begins with the UTF-8 byte-order mark. Fed a block at a time, in order.
struct line_end_counts {
    std::uint64_t crlf = 0;
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    bool byte_order_mark = false;

    std::uint64_t bytes = 0;   // counted so far
    bool last_was_cr = false;  // the last byte counted: its pair may come in the next block
};

void count_line_ends(line_end_counts& counts, const unsigned char* bytes, std::size_t count);

// Once the last block is counted: a CR at the very end is a lone one.
void finish_counting(line_end_counts& counts);
