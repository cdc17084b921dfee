/*
 * Moves the translation from its block to a descriptor: full blocks leave through write_block, the
 * remainder through flush_output, both by way of the sink. Each counts bytes as written only after
 * the sink took them, so output_position stays the same across a hand-on.
 */
#include "translate/text_output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

std::optional<io_failure> write_all(int fd, const unsigned char* bytes, std::size_t count, io_failure::file on) {
    while (count > 0) {
        const ssize_t done = write(fd, bytes, count);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure_on(on);
        }
        if (done == 0) {
            // No progress and no error: taken for one, never for success.
            return io_failure{on, EIO};
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return std::nullopt;
}

std::optional<io_failure> descriptor_sink::take(const unsigned char* bytes, std::size_t count) {
    return write_all(fd_, bytes, count, on_);
}

// Needs length of at least WRITE_BLOCK_SIZE, or the unsigned subtraction wraps. With 131082 bytes
// waiting, 131072 go out and 10 move to the front.
std::optional<io_failure> write_block(text_output& out) {
    if (std::optional<io_failure> failure = out.sink.take(out.block, WRITE_BLOCK_SIZE)) {
        return failure;
    }
    out.written += static_cast<std::int64_t>(WRITE_BLOCK_SIZE);
    // Read before the move below overwrites the block; end_last_line needs it once the block is
    // empty.
    out.last_handed_on = out.block[WRITE_BLOCK_SIZE - 1];
    out.length -= WRITE_BLOCK_SIZE;
    std::memmove(out.block, out.block + WRITE_BLOCK_SIZE, out.length);
    return std::nullopt;
}

std::optional<io_failure> flush_output(text_output& out) {
    if (out.length > 0) {
        if (std::optional<io_failure> failure = out.sink.take(out.block, out.length)) {
            return failure;
        }
        out.last_handed_on = out.block[out.length - 1];
    }
    out.written += static_cast<std::int64_t>(out.length);
    out.length = 0;
    return std::nullopt;
}
