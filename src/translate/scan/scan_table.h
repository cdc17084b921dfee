#pragma once

#include <cstddef>

#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/scan/scan_path.h"
#include "translate/text_output.h"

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
    void (*translate_lines)(line_reader& reader, text_output& output, const run_options& options);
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

// Translates, on reader.scan's path, the whole lines that follow reader.next
// in the reader's block, as read_chunk and rewrite_line_end would one at a
// time, straight into output: reader.next, reader.line_number and
// output.length move as if they had. Stops, and leaves to read_chunk, the
// first line that holds a special byte, is too long (never under -8), holds
// a CR that a special byte follows (-a: that byte may be dropped and an LF
// come after it), ends beyond (or near) the block's end or goes on near
// the end of output's block: the block is less than full when each line
// starts and when the run ends, so that make_room would have handed nothing
// on in between. reader.next must be where a line starts, and not where the
// LF of a pair whose CR ended the line before may come (-a).
void translate_line_run(line_reader& reader, text_output& output, const run_options& options);
