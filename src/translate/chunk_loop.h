#pragma once

#include <optional>

#include "translate/io_failure.h"
#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/text_output.h"
#include "translate/utf8_check.h"

// Copies the source of reader into output a line at a time, each line end
// rewritten for the mode; a text that begins with a byte-order mark as the
// mark and the mode say (UTF-16 a code unit at a time, under -8). Under -e a
// last line without a line end gets the mode's; under --bom the text must
// be UTF-8 (not_utf8). Stops at the end of the text, at the first line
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
// translate_text from where reader stands, a byte at a time, once the mark
// is dealt with, and without -e. check, when there is one, is given every
// byte before it is handed on (from output.checked on); a text that is not
// UTF-8 hands nothing on from there, and is not_utf8 unless it is refused
// for what it holds.
or_failure<chunk_end> translate_lines(line_reader& reader, text_output& output, const run_options& options,
                                      utf8_check* check);

// One step of translate_text without its runs of lines: the next chunk (a
// line, or a piece of one under -8) read into output, rewritten and counted
// in. Returns how the text ended, or nothing when it goes on. output must
// have the room that make_room makes.
std::optional<or_failure<chunk_end>> translate_chunk(line_reader& reader, text_output& output,
                                                     const run_options& options);
