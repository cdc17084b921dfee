#pragma once

#include <cstddef>
#include <cstdint>

#include "translate/run_options.h"
#include "translate/scan/scan_path.h"

constexpr unsigned char LF = 0x0A;
constexpr unsigned char CR = 0x0D;
constexpr unsigned char SUB = 0x1A;  // end of text

// The room a line has in the output block, and the most bytes it may hold
// as read, its line end included: one less, so that the CR that
// rewrite_line_end may add still fits. A line with no line end in its first
// LINE_LIMIT bytes is too long; under -8 no line is.
constexpr std::size_t CHUNK_LIMIT = 512;
constexpr std::size_t LINE_LIMIT = CHUNK_LIMIT - 1;

// Bytes asked of the system in one read of the source.
constexpr std::size_t READ_BLOCK_SIZE = std::size_t{128} * 1024;

// One line as read, then as rewritten: a view of room bytes that the caller
// owns (the output block, so that a line is built where it will be written
// from), at least CHUNK_LIMIT of them. Never holds a zero byte. A chunk is
// not always a whole line: the text may end (SUB, the end of the source) or
// be refused (a byte no text holds, no line end within the limit) before the
// line end, and under -8 a line longer than the room goes on in the next
// chunk.
struct chunk_buffer {
    unsigned char* bytes;
    std::size_t length = 0;
    std::size_t room = CHUNK_LIMIT;
};

enum class chunk_end {
    newline,          // the last byte stored is LF
    end_of_input,     // the source had no more bytes, or could not be read
    end_marker,       // a SUB was read; nothing after it is looked at
    binary_byte,      // a byte that no text holds; see line_reader::refused_byte
    too_long,         // LINE_LIMIT bytes and still no line end
    piece,            // -8: the room is full and the line goes on in the next chunk
    byte_order_mark,  // without -8: the text begins with a byte-order mark
    not_utf8,         // --bom: the text is not UTF-8
};

// Told of each block of the source as the reader leaves it for the next:
// what must see every byte of a stream, which cannot be read again.
class passed_block_observer {
public:
    // The count bytes of the source from offset at on, in the block about
    // to be read over.
    virtual void passing(const unsigned char* bytes, std::size_t count, std::int64_t at) = 0;

protected:
    passed_block_observer() = default;
    passed_block_observer(const passed_block_observer&) = default;
    passed_block_observer& operator=(const passed_block_observer&) = default;
    ~passed_block_observer() = default;
};
// Whether the text was refused: it is left as it is.
constexpr bool is_refusal(chunk_end end) {
    return end == chunk_end::binary_byte || end == chunk_end::too_long || end == chunk_end::byte_order_mark ||
           end == chunk_end::not_utf8;
}

// The reading state of one source file, with the block it reads into.
struct line_reader {
    // The block is not cleared: only bytes that a read put there are looked at.
    // cppcheck-suppress uninitMemberVar
    explicit line_reader(int fd) : source(fd) {}

    int source;
    // What each read asks for, up to READ_BLOCK_SIZE. Only tests ask for
    // less, to put block ends in every place of a line.
    std::size_t read_size = READ_BLOCK_SIZE;
    // How runs of lines, and the text of the lines read_chunk reads, are
    // scanned. Only tests and benchmarks choose a path other than the
    // fastest, one that scan_path_available says is there, to hold each
    // against the rules.
    scan_path scan = default_scan_path();
    // Counted from 1 for the first chunk; 64-bit so that it never wraps.
    std::int64_t line_number = 0;
    // The last chunk was a piece: the next one carries on with its line.
    bool line_goes_on = false;
    // -a: the last chunk ended at a CR, stored as LF, and the byte after it
    // was not an LF read with it. An LF that comes next, dropped bytes
    // between, is the rest of that line end, not a line.
    bool line_ended_at_cr = false;
    // Valid after chunk_end::binary_byte: the byte, or in UTF-16 the code
    // unit (or the odd byte at its end).
    unsigned refused_byte = 0;
    int read_error = 0;  // errno of a failed read, else 0
    // The size the source is known to have (its status's), or -1: a short
    // read that brings what was read to it is taken for the end of the
    // source (read_whole), and no read more is made to say so. What holds
    // other than it says (a file of /proc) is read to its end as any other.
    std::int64_t known_size = -1;
    bool read_whole = false;
    // The bytes of block from next up to end are read and not yet looked at.
    std::size_t next = 0;
    std::size_t end = 0;
    // Where block[0] lies in the source, so that what was written can be
    // held against what was read.
    std::int64_t block_offset = 0;
    // Told of each block before the next read takes its place, if set.
    passed_block_observer* observer = nullptr;
    unsigned char block[READ_BLOCK_SIZE];
};

// The bytes of the source from offset at on that the reader still holds in
// its block (none, when at lies outside it).
struct held_bytes {
    const unsigned char* bytes;
    std::size_t count;
};
inline held_bytes held_at(const line_reader& reader, std::int64_t at) {
    const std::int64_t end = reader.block_offset + static_cast<std::int64_t>(reader.end);
    if (at < reader.block_offset || at >= end) {
        return {nullptr, 0};
    }
    return {reader.block + (at - reader.block_offset), static_cast<std::size_t>(end - at)};
}

// The bytes of the source read so far: where the reader's block ends.
inline std::int64_t bytes_read(const line_reader& reader) {
    return reader.block_offset + static_cast<std::int64_t>(reader.end);
}

// Reads the next block of the source, from the block's start. False at its
// end, or when the read fails (then read_error says why).
bool refill(line_reader& reader);

// Before anything is looked at: reads until the block holds at least count
// bytes or the source has no more. False only when a read fails.
bool read_beginning(line_reader& reader, std::size_t count);

// Reads the next line of the source into chunk, or under -8 as much of it
// as the room holds.
chunk_end read_chunk(line_reader& reader, const run_options& options, chunk_buffer& chunk);

// Gives a chunk that ends with LF the line end of the mode. Only the last
// line end is touched: a CR elsewhere in the chunk stays where it is (under
// -a a chunk holds none).
void rewrite_line_end(chunk_buffer& chunk, const run_options& options);
