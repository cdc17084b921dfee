#pragma once

#include <cstddef>

#include "translate/text_output.h"

constexpr std::size_t RECORD_SIZE = 128;

// Appends SUB bytes up to the next multiple of RECORD_SIZE strictly beyond
// what has been written to output: always at least one. Returns false, with
// errno set, when a full block before them cannot be written out; a failure
// to write the padding itself shows when the output is flushed.
bool pad_to_record(text_output& output);
