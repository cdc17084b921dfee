#pragma once

#include <optional>

#include "translate/io_failure.h"
#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/text_output.h"

// Copies the source of reader into output a line at a time, each line end
// rewritten for the mode. Stops at the end of the text, at the first line
// that refuses the file (binary_byte, too_long), at a read that fails (on the
// source), or at the first block the sink does not take (its failure).
// Returns how the text ended, or that failure. The padding of recpad is the
// caller's.
or_failure<chunk_end> translate_text(line_reader& reader, text_output& output, const run_options& options);

// translate_text's run of lines: the whole lines that follow reader.next in
// the reader's block, translated into output on the reader's scan path (see
// translate_line_run), and counted in, reader.next and reader.line_number
// moved past them. output must have the room that make_room makes.
void translate_run_of_lines(line_reader& reader, text_output& output, const run_options& options);

// One step of translate_text without its runs of lines: the next chunk (a
// line, or a piece of one under -8) read into output, rewritten and counted
// in. Returns how the text ended, or nothing when it goes on. output must
// have the room that make_room makes.
std::optional<or_failure<chunk_end>> translate_chunk(line_reader& reader, text_output& output,
                                                     const run_options& options);
