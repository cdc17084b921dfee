#pragma once

#include <cstdio>

#include "cli/run_options.h"
#include "translate/line_translator.h"
#include "translate/text_output.h"

// The temporary file is made in the current directory from this pattern.
constexpr char TEMP_PATTERN[] = "XXXXXX";

// How the copy of one source's text ended.
struct text_outcome {
    chunk_end end;
    int write_error;  // errno of a failed write to the output, else 0
};

// Copies the source of reader into output a line at a time, each line end
// rewritten for the mode. Stops at the end of the text, at the first line
// that refuses the file (binary_byte, too_long), or at the first write that
// fails.
text_outcome translate_text(line_reader& reader, text_output& output, const run_options& options);

// Translates one named file in place through a temporary file. Refusals are
// reported and return; a failure that leaves the run in doubt ends the
// process (status 1 for the temporary file, 128 for a read failure). The
// file is changed only when its whole translation was written.
void translate_file(const run_options& options, const char* name);

// Runs "mv -- from to" without a shell between, so that no character of a
// name means anything but itself, and waits for it. True when mv ran and
// exited 0.
bool move_onto(const char* from, const char* to);

// "mode: name: text" on standard error, text being the system's message for
// error_number, or a fixed text for a number the system has no message for.
void report_failure(const run_options& options, const char* name, int error_number);
