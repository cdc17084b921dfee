#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cli/run_options.h"

constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char SUB = 0x1A;  // end of text

// A line may hold at most CHUNK_LIMIT - 1 bytes as read, so that the CR that
// rewrite_line_end may add still fits.
constexpr std::size_t CHUNK_LIMIT = 512;

// One line as read, then as rewritten. Never holds a zero byte.
struct chunk_buffer {
    unsigned char bytes[CHUNK_LIMIT];
    std::size_t length = 0;
};

enum class chunk_end {
    newline,       // the last byte stored is LF
    end_of_input,  // the source had no more bytes, or could not be read
    end_marker,    // a SUB was read; nothing after it is looked at
    binary_byte,   // a byte that no text holds; see line_reader::refused_byte
    too_long,      // CHUNK_LIMIT - 1 bytes and still no line end
};

// The reading state of one source file.
struct line_reader {
    explicit line_reader(std::FILE* stream) : source(stream) {}

    std::FILE* source;
    // Counted from 1 for the first chunk; 64-bit so that it never wraps.
    std::int64_t line_number = 0;
    chunk_buffer chunk;
    unsigned char refused_byte = 0;  // valid after chunk_end::binary_byte
    int read_error = 0;              // errno of a failed read, else 0
};

// Reads the next line of the source into reader.chunk.
chunk_end read_chunk(line_reader& reader, const run_options& options);

// Gives a chunk that ends with LF the line end of the mode. Only the last
// line end is touched: a CR elsewhere in the chunk stays where it is.
void rewrite_line_end(chunk_buffer& chunk, const run_options& options);
