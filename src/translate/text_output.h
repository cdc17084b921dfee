#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "translate/io_failure.h"
#include "translate/line_reader.h"

// Bytes handed on in one go. Whole blocks keep the writes aligned in the
// file; the size keeps the system calls few.
constexpr std::size_t WRITE_BLOCK_SIZE = std::size_t{128} * 1024;

// Where the translation goes, a block at a time, in order.
class block_sink {
public:
    // Takes all count bytes, or says which call failed, on which file.
    virtual std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) = 0;

protected:
    block_sink() = default;
    block_sink(const block_sink&) = default;
    block_sink& operator=(const block_sink&) = default;
    ~block_sink() = default;
};

// A sink that writes to a descriptor, retrying short writes; its failures
// are on the file on.
class descriptor_sink final : public block_sink {
public:
    descriptor_sink(int fd, io_failure::file on) : fd_(fd), on_(on) {}
    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override;

private:
    int fd_;
    io_failure::file on_;
};

// Writes all count bytes to fd, retrying after partial writes and EINTR. A
// write that makes no progress counts as EIO. A failure is on the file on.
std::optional<io_failure> write_all(int fd, const unsigned char* bytes, std::size_t count, io_failure::file on);

// The translation on its way to its sink: lines are built in place at the
// end of the block and handed on a whole block at a time.
struct text_output {
    // The block is not cleared: only bytes put there are handed on.
    // cppcheck-suppress uninitMemberVar
    explicit text_output(block_sink& to) : sink(to) {}

    block_sink& sink;
    std::int64_t written = 0;          // bytes already handed on
    std::size_t length = 0;            // bytes waiting in block
    unsigned char last_handed_on = 0;  // the last byte of what was handed on
    std::size_t checked = 0;           // --bom: bytes of block already held to UTF-8
    // What recpad pads with, one SUB in the text's own form: a byte, or a
    // UTF-16 code unit in its byte order.
    unsigned char padding[2] = {SUB, 0};
    std::size_t padding_size = 1;
    // A full block, and room behind it for the longest line; under -8 a
    // longer one fills all of it and goes on once the block is handed on.
    unsigned char block[WRITE_BLOCK_SIZE + CHUNK_LIMIT];
};

// Hands on the first WRITE_BLOCK_SIZE bytes and moves the rest to the
// front. Returns the sink's failure, if it fails.
std::optional<io_failure> write_block(text_output& out);

// Makes sure at least CHUNK_LIMIT bytes are free at the end of the block,
// handing on a whole block when it is full. Returns the sink's failure, if
// it fails.
inline std::optional<io_failure> make_room(text_output& out) {
    return out.length < WRITE_BLOCK_SIZE ? std::nullopt : write_block(out);
}

// The room behind what waits in the block, where the next chunk is read:
// after make_room, at least CHUNK_LIMIT bytes.
inline chunk_buffer next_chunk(text_output& out) { return {out.block + out.length, 0, sizeof out.block - out.length}; }

// Hands on everything that waits. Returns the sink's failure, if it fails.
std::optional<io_failure> flush_output(text_output& out);

// Where the next byte goes in the file: what was handed on plus what waits.
inline std::int64_t output_position(const text_output& out) {
    return out.written + static_cast<std::int64_t>(out.length);
}
