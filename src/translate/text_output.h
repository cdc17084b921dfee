#pragma once

#include <cstddef>
#include <cstdint>

#include "translate/line_translator.h"

// Bytes handed to the system in one write. Whole blocks keep the writes
// aligned in the file; the size keeps the system calls few.
constexpr std::size_t WRITE_BLOCK_SIZE = std::size_t{128} * 1024;

// The translation on its way to the temporary file: lines are built in
// place at the end of the block and written out a whole block at a time.
struct text_output {
    // The block is not cleared: only bytes put there are written.
    // cppcheck-suppress uninitMemberVar
    explicit text_output(int fd) : destination(fd) {}

    int destination;
    std::int64_t written = 0;  // bytes already handed to the system
    std::size_t length = 0;    // bytes waiting in block
    // A full block, and room behind it for the longest line.
    unsigned char block[WRITE_BLOCK_SIZE + CHUNK_LIMIT];
};

// Writes out the first WRITE_BLOCK_SIZE bytes and moves the rest to the
// front. Returns false, with errno set, when the write fails.
bool write_block(text_output& out);

// Makes sure at least CHUNK_LIMIT bytes are free at the end of the block,
// writing out a whole block when it is full. Returns false, with errno set,
// when the write fails.
inline bool make_room(text_output& out) { return out.length < WRITE_BLOCK_SIZE || write_block(out); }

// Writes out everything that waits. Returns false, with errno set, when the
// write fails.
bool flush_output(text_output& out);

// Where the next byte goes in the file: what was written plus what waits.
inline std::int64_t output_position(const text_output& out) {
    return out.written + static_cast<std::int64_t>(out.length);
}
