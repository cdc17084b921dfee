#include "translate/line_translator.h"

#include <cerrno>

namespace {

// getc without the per-call lock: the program has one thread.
inline int next_byte(std::FILE* stream) {
#if defined(_POSIX_C_SOURCE) || defined(__unix__)
    return getc_unlocked(stream);
#else
    return std::getc(stream);
#endif
}

}  // namespace

chunk_end read_chunk(line_reader& reader, const run_options& options) {
    ++reader.line_number;
    chunk_buffer& chunk = reader.chunk;
    chunk.length = 0;

    for (;;) {
        if (chunk.length == CHUNK_LIMIT - 1) {
            return chunk_end::too_long;
        }

        // Dropped bytes (NUL, and noise under -s) take no room in the line,
        // so they do not bring the limit nearer.
        int c = 0;
        for (;;) {
            c = next_byte(reader.source);
            if (c == EOF) {
                reader.read_error = std::ferror(reader.source) ? errno : 0;
                return chunk_end::end_of_input;
            }
            if (options.strip_parity) {
                // Text that came over a 7-bit line with parity: the high bit
                // is noise, and what is below BEL afterwards is line noise.
                c &= 0x7F;
                if (c < 0x07) {
                    continue;
                }
            } else {
                if (c == 0x00) {
                    continue;
                }
                if (c < 0x07 || c > 0x7F) {
                    reader.refused_byte = static_cast<unsigned char>(c);
                    return chunk_end::binary_byte;
                }
            }
            break;
        }

        if (c == SUB) {
            return chunk_end::end_marker;
        }
        if (c == CR && options.cr_is_newline) {
            c = LF;
        }
        chunk.bytes[chunk.length++] = static_cast<unsigned char>(c);
        if (c == LF) {
            return chunk_end::newline;
        }
    }
}

void rewrite_line_end(chunk_buffer& chunk, const run_options& options) {
    const std::size_t n = chunk.length;
    if (n == 0 || chunk.bytes[n - 1] != LF) {
        return;
    }
    const bool after_cr = n >= 2 && chunk.bytes[n - 2] == CR;

    if (options.add_cr) {
        if (!after_cr) {
            chunk.bytes[n - 1] = CR;
            chunk.bytes[n] = LF;
            chunk.length = n + 1;
        }
    } else if (options.end_with_cr) {
        if (after_cr) {
            chunk.length = n - 1;
        } else {
            chunk.bytes[n - 1] = CR;
        }
    } else if (after_cr) {
        chunk.bytes[n - 2] = LF;
        chunk.length = n - 1;
    }
}
