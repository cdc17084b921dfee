#include "translate/line_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Ordinary text goes into the line as it is. Only these bytes need a look of
// their own: LF and SUB, NUL and the other bytes below BEL, bytes with bit 7
// set, and CR when it ends lines.
inline bool needs_rule(unsigned char c, bool cr_ends_line) {
    return c < 0x07 || c >= 0x80 || c == LF || c == SUB || (cr_ends_line && c == CR);
}

#if !defined(__SSE2__)
// Whether any byte of word might need a rule; a yes is checked byte by byte,
// so a false alarm only costs time.
inline bool word_may_need_rule(std::uint64_t word, bool cr_ends_line) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_bel = (word - ones * 0x07) & ~word & highs;
    std::uint64_t found = below_bel | (word & highs) | has_zero(word ^ (ones * LF)) | has_zero(word ^ (ones * SUB));
    if (cr_ends_line) {
        found |= has_zero(word ^ (ones * CR));
    }
    return found != 0;
}
#endif

// Copies from `from` to `to` the bytes before the first one that needs a
// rule, at most count of them, and returns how many it copied. The copy may
// write bytes beyond the returned count, never beyond count.
std::size_t copy_text_run(const unsigned char* from, std::size_t count, unsigned char* to, bool cr_ends_line) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Signed compare: bytes with bit 7 set are negative, so "below BEL"
    // takes them in too.
    const __m128i bel = _mm_set1_epi8(0x07);
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
    const __m128i sub = _mm_set1_epi8(static_cast<char>(SUB));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(cr_ends_line ? CR : LF));
    const auto stops_in = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), v);
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, bel), _mm_cmpeq_epi8(v, lf)),
                                          _mm_or_si128(_mm_cmpeq_epi8(v, sub), _mm_cmpeq_epi8(v, cr)));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(stop)));
    };
    // Most lines are shorter than 64 bytes: one step finds their end.
    for (; i + 64 <= count; i += 64) {
        const std::uint64_t mask =
            stops_in(i) | stops_in(i + 16) << 16 | stops_in(i + 32) << 32 | stops_in(i + 48) << 48;
        if (mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctzll(mask));
        }
    }
    for (; i + 16 <= count; i += 16) {
        const std::uint64_t mask = stops_in(i);
        if (mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctzll(mask));
        }
    }
#else
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, from + i, 8);
        if (word_may_need_rule(word, cr_ends_line)) {
            break;
        }
        std::memcpy(to + i, &word, 8);
    }
#endif
    for (; i < count && !needs_rule(from[i], cr_ends_line); ++i) {
        to[i] = from[i];
    }
    return i;
}

// How many of the count bytes at from, from the first on, are dropped (NUL;
// under -s all that is below BEL once bit 7 is cleared). Runs of them are
// the holes of sparse files and the fill of some old media.
std::size_t dropped_run(const unsigned char* from, std::size_t count, bool strip_parity) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (!strip_parity) {
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= count && _mm_movemask_epi8(_mm_cmpeq_epi8(
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)), zero)) == 0xFFFF) {
            i += 16;
        }
    }
#endif
    while (i < count && (strip_parity ? (from[i] & 0x7F) < 0x07 : from[i] == 0x00)) {
        ++i;
    }
    return i;
}

enum class byte_rule { store, drop, refuse, end_text };

// What the rules make of a byte that needs a look of its own; c becomes the
// byte to store.
byte_rule rule_for(unsigned& c, const run_options& options) {
    if (options.strip_parity) {
        // Text that came over a 7-bit line with parity: the high bit is
        // noise, and what is below BEL afterwards is line noise.
        c &= 0x7F;
        if (c < 0x07) {
            return byte_rule::drop;
        }
    } else {
        if (c == 0x00) {
            return byte_rule::drop;
        }
        if (c < 0x07 || c > 0x7F) {
            return byte_rule::refuse;
        }
    }
    if (c == SUB) {
        return byte_rule::end_text;
    }
    if (c == CR && options.cr_is_newline) {
        c = LF;
    }
    return byte_rule::store;
}

// Reads the next block of the source. False at its end, or when the read
// fails (then read_error says why).
bool refill(line_reader& reader) {
    for (;;) {
        const std::size_t wanted =
            reader.read_size > 0 && reader.read_size < READ_BLOCK_SIZE ? reader.read_size : READ_BLOCK_SIZE;
        const ssize_t got = read(reader.source, reader.block, wanted);
        if (got > 0) {
            reader.block_offset += static_cast<std::int64_t>(reader.end);
            reader.next = 0;
            reader.end = static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            return false;
        }
        if (errno != EINTR) {
            reader.read_error = errno != 0 ? errno : EIO;
            return false;
        }
    }
}

}  // namespace

chunk_end read_chunk(line_reader& reader, const run_options& options, chunk_buffer& chunk) {
    ++reader.line_number;
    unsigned char* const line = chunk.bytes;
    std::size_t length = 0;
    const auto finish = [&](chunk_end end) {
        chunk.length = length;
        return end;
    };

    for (;;) {
        // Only stored bytes count against the limit: a dropped byte (NUL,
        // noise under -s) leaves the room as it was.
        const std::size_t room = LINE_LIMIT - length;
        if (room == 0) {
            return finish(chunk_end::too_long);
        }
        if (reader.next == reader.end && !refill(reader)) {
            return finish(chunk_end::end_of_input);
        }

        const std::size_t unread = reader.end - reader.next;
        const std::size_t available = unread < room ? unread : room;
        const unsigned char* const from = reader.block + reader.next;
        const std::size_t run = copy_text_run(from, available, line + length, options.cr_is_newline);
        length += run;
        if (run == available) {
            reader.next += run;
            continue;
        }
        reader.next += run + 1;

        unsigned c = from[run];
        if (c == LF) {
            // By far the most common way for a line to end.
            line[length++] = LF;
            return finish(chunk_end::newline);
        }
        switch (rule_for(c, options)) {
        case byte_rule::drop:
            reader.next += dropped_run(reader.block + reader.next, reader.end - reader.next, options.strip_parity);
            continue;
        case byte_rule::refuse:
            reader.refused_byte = static_cast<unsigned char>(c);
            return finish(chunk_end::binary_byte);
        case byte_rule::end_text:
            return finish(chunk_end::end_marker);
        case byte_rule::store:
            break;
        }
        line[length++] = static_cast<unsigned char>(c);
        if (c == LF) {
            return finish(chunk_end::newline);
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
