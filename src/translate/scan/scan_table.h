#pragma once

#include <cstddef>
#include <cstdint>

#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/scan/scan_path.h"

struct line_end_counts;

// What a run of lines reads, and where it writes.
struct line_run_request {
    // A reader's block, all READ_BLOCK_SIZE bytes of it there, of which
    // those before end were read; the run starts at start.
    const unsigned char* block;
    std::size_t start;
    std::size_t end;
    // Where its first line goes, and how many bytes from there the output
    // block takes before it is full; behind that lie CHUNK_LIMIT bytes more,
    // which a run may write but counts nothing in.
    unsigned char* out;
    std::size_t out_room;
};

// What a run of lines found: the line it stopped in starts at next, and
// before it lie lines whole lines, written as length bytes from out on.
struct line_run_result {
    std::size_t next;
    std::int64_t lines;
    std::size_t length;
};

// What one scan path does, each function built for that path's processor.
// A special byte is one the rules do not take as it is: a byte below BEL
// (NUL among them), one with bit 7 set (but under -8, where those are text),
// and SUB. The line ends (LF, and CR under fromcr) are looked for on their
// own.
struct scan_table {
    // Copies from `from` to `to` the bytes before the first special byte or
    // line end, at most count of them, and returns how many it copied. It
    // may write bytes beyond the returned count, never beyond count.
    std::size_t (*copy_text)(const unsigned char* from, std::size_t count, unsigned char* to, bool cr_ends_line,
                             bool eight_bit_text);
    // How many of the count bytes at from, from the first on, are dropped:
    // NUL, or under -s all that is below BEL once bit 7 is cleared.
    std::size_t (*count_dropped)(const unsigned char* from, std::size_t count, bool strip_parity);
    // translate_line_run, below, on this path.
    line_run_result (*translate_lines)(const line_run_request& request, const run_options& options);
    // Counts for --info the bytes from at on, a window at a time, as
    // count_line_ends would (the mark already passed), and returns where it
    // stopped: less than a window before end. Null where the path counts
    // with the counter's own loop.
    const unsigned char* (*count_bytes)(line_end_counts& counts, const unsigned char* at, const unsigned char* end);
};

// Each path's table, from its own file; null where this build has no such
// path.
extern const scan_table* const portable_scan;
extern const scan_table* const sse2_scan;
extern const scan_table* const avx2_scan;

// The table of path, which scan_path_available must say is there (a path
// this build lacks gives the portable table, one the processor lacks would
// stop the program).
const scan_table& scan_table_for(scan_path path);

// Translates, on path, the whole lines from request.start on in the block,
// as read_chunk and rewrite_line_end would one at a time, straight into the
// output. Stops, and leaves to read_chunk, the first line that holds a
// special byte, is too long (never under -8), holds a CR that a special
// byte follows (-a: that byte may be dropped and an LF come after it), ends
// beyond (or near) the block's end or goes on near the end of the output's
// room: the room is not used up when each line starts and when the run
// ends, so that make_room would have handed nothing on in between.
// request.start must be where a line starts, and not where the LF of a pair
// whose CR ended the line before may come (-a).
line_run_result translate_line_run(const line_run_request& request, const run_options& options, scan_path path);
