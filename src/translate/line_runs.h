#pragma once

#include "translate/line_translator.h"
#include "translate/run_options.h"
#include "translate/text_output.h"

// How a run of lines is scanned for line ends and for the bytes that need a
// rule. All three give the same bytes; they differ in speed and in what the
// processor must have.
enum class scan_path {
    portable,  // 64-bit words, any processor
    sse2,      // 16 bytes at a time, any x86-64
    avx2,      // 32 bytes at a time
};

// The fastest path this build and this processor have.
scan_path fastest_scan_path();

// Makes path the one used from now on; false, with nothing changed, when
// this build or processor lacks it. The fastest is used until a test or a
// benchmark chooses another.
bool choose_scan_path(scan_path path);

scan_path chosen_scan_path();

// "portable", "sse2", "avx2": for the names of tests and benchmarks.
const char* scan_path_name(scan_path path);

// Translates the whole lines that follow reader.next in the reader's block,
// as read_chunk and rewrite_line_end would one at a time, straight into
// output: reader.next, reader.line_number and output.length move as if they
// had. Stops, and leaves to read_chunk, the first line that holds a byte
// that needs a rule, is too long, or ends beyond (or near) the block's end,
// and the first one that would start near the end of output's block: the
// block is less than full when each line starts and when the run ends, so
// that make_room would have handed nothing on in between. reader.next must
// be where a line starts.
void translate_line_run(line_reader& reader, text_output& output, const run_options& options);
