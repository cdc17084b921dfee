#pragma once

#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/scan_path.h"
#include "translate/text_output.h"

// Translates, on reader.scan's path, the whole lines that follow reader.next in the reader's block,
// as read_chunk and rewrite_line_end would one at a time, straight into
// output: reader.next, reader.line_number and output.length move as if they
// had. Stops, and leaves to read_chunk, the first line that holds a byte
// that needs a rule, is too long, or ends beyond (or near) the block's end,
// and the first one that would start near the end of output's block: the
// block is less than full when each line starts and when the run ends, so
// that make_room would have handed nothing on in between. reader.next must
// be where a line starts.
void translate_line_run(line_reader& reader, text_output& output, const run_options& options);
