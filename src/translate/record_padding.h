#pragma once

#include <cstddef>
#include <cstdio>

constexpr std::size_t RECORD_SIZE = 128;

// Appends SUB bytes up to the next multiple of RECORD_SIZE strictly beyond
// what has been written to output: always at least one. Returns false when
// the position cannot be had or the bytes cannot be written.
bool pad_to_record(std::FILE* output);
