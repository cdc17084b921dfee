#include "translate/text_output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool write_all(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t done = write(fd, bytes, count);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (done == 0) {
            // No progress and no error: treat it as one, never as success.
            errno = EIO;
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

bool descriptor_sink::take(const unsigned char* bytes, std::size_t count) { return write_all(fd_, bytes, count); }

bool write_block(text_output& out) {
    if (!out.sink.take(out.block, WRITE_BLOCK_SIZE)) {
        return false;
    }
    out.written += static_cast<std::int64_t>(WRITE_BLOCK_SIZE);
    out.length -= WRITE_BLOCK_SIZE;
    std::memmove(out.block, out.block + WRITE_BLOCK_SIZE, out.length);
    return true;
}

std::optional<io_failure> flush_output(text_output& out) {
    if (out.length > 0 && !out.sink.take(out.block, out.length)) {
        return io_failure{io_failure::side::output, last_error()};
    }
    out.written += static_cast<std::int64_t>(out.length);
    out.length = 0;
    return std::nullopt;
}
