#pragma once

// Every message the tool writes about a file: one line on standard error,
// starting with the mode word as typed and the file's name. A name is
// shown as it is, but for control characters, which are shown escaped
// (\n, \t, \e, others as \ooo), so that no name can break a message into
// lines or send the terminal a sequence of its own.

#include <cstdint>
#include <string>

#include "translate/run_options.h"

// The system's message for error_number, or a fixed text for a number the
// system has no message for.
const char* error_text(int error_number);

// name as messages show it.
std::string shown_name(const char* name);

// "mode: name: text", text being error_text(error_number).
void report_failure(const run_options& options, const char* name, int error_number);

void report_not_regular(const run_options& options, const char* name);
void report_symbolic_link(const run_options& options, const char* name);
void report_open_for_writing(const run_options& options, const char* name);
void report_binary(const run_options& options, const char* name, std::int64_t line, unsigned byte);
void report_too_long(const run_options& options, const char* name);
void report_changed(const run_options& options, const char* name);
// reason: why mv did not move it, when mv did not say so itself; else empty.
void report_not_replaced(const run_options& options, const char* name, const char* temp_name,
                         const std::string& reason);
// Under --check: a file whose translation differs, its name alone on a line
// of standard output.
void list_as_differing(const char* name);

void report_temporary_lost(const run_options& options, const char* name, const char* temp_name);
