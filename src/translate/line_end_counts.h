#pragma once

#include <cstddef>
#include <cstdint>

#include "translate/scan/scan_path.h"

// What a text holds, from one pass over all its bytes, fed a block at a
// time in order: its line ends (CR LF pairs, LFs not after a CR, CRs not
// before an LF; in code units for UTF-16), its byte-order mark, what the
// rules would take it for, and how its last line ends.
struct line_end_counts {
    enum class mark { none, utf8, utf16le, utf16be };

    std::uint64_t crlf = 0;
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    mark begins_with = mark::none;

    // Known once finish_counting has run.
    // UTF-16 (after a mark): whether nocrs -8 takes it.
    bool utf16_text = false;
    // Bytes: whether nocrs -a takes it (no mark, no byte 0x01 to 0x06 or
    // 0x80 to 0xFF before a SUB, no line longer than the limit), whether
    // nocrs -a -8 does (no byte 0x00 to 0x06 nor SUB), whether it holds a
    // byte 0x80 to 0xFF, and whether a line was too long for nocrs -a.
    bool seven_bit_text = true;
    bool eight_bit_text = true;
    bool holds_eight_bit = false;
    bool line_too_long = false;
    // The text as -e sees it: after the mark, before a SUB (but in UTF-16),
    // NULs left out. Whether there is any, and whether its last byte (code
    // unit) is an LF or a CR.
    bool has_text = false;
    bool ends_with_line_end = false;

    // The scan path that counts the bytes (not the UTF-16 units), which
    // scan_path_available must say is there.
    scan_path path = default_scan_path();

    // What the counting carries from one block to the next.
    std::uint64_t bytes = 0;        // counted so far
    std::uint64_t lfs = 0;          // every LF, pairs' included
    std::uint64_t crs = 0;          // every CR, pairs' included
    bool last_was_cr = false;       // its pair may come in the next block
    bool sub_seen = false;          // the text ended, for all but the counts
    std::uint64_t line_length = 0;  // of the last line, so far
    unsigned last_kept = 0;         // of the text as -e sees it
    unsigned high_surrogate = 0;    // UTF-16: one that waits for its low one
    int odd_byte = -1;              // UTF-16: a unit begun in the block before
};

// The first block must hold the first three bytes of the text, or all of it
// when it is shorter: the mark is known from it.
void count_line_ends(line_end_counts& counts, const unsigned char* bytes, std::size_t count);

// What count bytes at at, not all plain text, say of the text's kinds and
// of its lines, as count_line_ends would; their line ends are counted
// apart. For a scan path's own counting loop (scan_table::count_bytes).
void count_kinds(line_end_counts& counts, const unsigned char* at, std::size_t count);

// Once the last block is counted.
void finish_counting(line_end_counts& counts);
