#pragma once

// Every message the tool writes about a file: one line on standard error,
// starting with the mode word as typed and the file's name.

#include <cstdint>

#include "translate/run_options.h"

// "mode: name: text", text being the system's message for error_number, or
// a fixed text for a number the system has no message for.
void report_failure(const run_options& options, const char* name, int error_number);

void report_not_regular(const run_options& options, const char* name);
void report_binary(const run_options& options, const char* name, std::int64_t line, unsigned byte);
void report_too_long(const run_options& options, const char* name);
void report_changed(const run_options& options, const char* name);
void report_not_replaced(const run_options& options, const char* name, const char* temp_name);
void report_temporary_lost(const run_options& options, const char* name, const char* temp_name);
