#include "translate/line_reader.h"

#include <cerrno>
#include <unistd.h>

#include "translate/scan/scan_table.h"

namespace {

// Reads at most wanted bytes to block[at]: how many came, 0 at the end of
// the source, -1 when the read fails (then read_error says why).
ssize_t read_to(line_reader& reader, std::size_t at, std::size_t wanted) {
    if (reader.read_whole) {
        return 0;
    }
    for (;;) {
        const ssize_t got = read(reader.source, reader.block + at, wanted);
        if (got >= 0) {
            // Fewer bytes than asked, and all that the source was said to
            // hold: its end, with no read more to say so.
            reader.read_whole = got > 0 && reader.known_size >= 0 && static_cast<std::size_t>(got) < wanted &&
                                reader.block_offset + static_cast<std::int64_t>(at) + got == reader.known_size;
            return got;
        }
        if (errno != EINTR) {
            reader.read_error = errno != 0 ? errno : EIO;
            return -1;
        }
    }
}

std::size_t read_wanted(const line_reader& reader) {
    return reader.read_size > 0 && reader.read_size < READ_BLOCK_SIZE ? reader.read_size : READ_BLOCK_SIZE;
}

}  // namespace

bool refill(line_reader& reader) {
    if (reader.read_whole) {
        return false;
    }
    if (reader.observer != nullptr && reader.end > 0) {
        reader.observer->passing(reader.block, reader.end, reader.block_offset);
    }
    // The block read before stays until another comes: what was written is
    // held against it.
    const std::int64_t offset = reader.block_offset + static_cast<std::int64_t>(reader.end);
    const ssize_t got = read_to(reader, 0, read_wanted(reader));
    if (got <= 0) {
        return false;
    }
    reader.block_offset = offset;
    reader.next = 0;
    reader.end = static_cast<std::size_t>(got);
    return true;
}

bool read_beginning(line_reader& reader, std::size_t count) {
    while (reader.end < count) {
        const std::size_t left = READ_BLOCK_SIZE - reader.end;
        const std::size_t wanted = read_wanted(reader);
        const ssize_t got = read_to(reader, reader.end, wanted < left ? wanted : left);
        if (got <= 0) {
            return got == 0;
        }
        reader.end += static_cast<std::size_t>(got);
    }
    return true;
}

namespace {

enum class byte_rule { store, drop, refuse, end_text, end_line };

// What the rules make of a byte that stops the copy of a line's text, a
// special byte or a line end; c becomes the byte read (under -s, its 7-bit
// value). cr_ends_line: under fromcr or -a.
byte_rule rule_for(unsigned& c, const run_options& options, bool cr_ends_line) {
    if (options.strip_parity) {
        // Text that came over a 7-bit line with parity: the high bit is
        // noise, and what is below BEL afterwards is line noise.
        c &= 0x7F;
        if (c < 0x07) {
            return byte_rule::drop;
        }
    } else if (options.keep_eight_bit) {
        // Text of eight bits (UTF-8, Latin-1) holds none of these: here they
        // mean UTF-16, binary data or a damaged file, not padding to drop.
        if (c < 0x07 || c == SUB) {
            return byte_rule::refuse;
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
    if (c == LF || (c == CR && cr_ends_line)) {
        return byte_rule::end_line;
    }
    return byte_rule::store;
}

// Ends a piece of a line under -8, the room full. A CR at its end may be the
// first of a CR LF pair, which the rule of the line end must see whole: it
// is read again as the first byte of the next piece. Under -8 every byte
// stored is the byte read, so it is the one before reader.next. (Under -a
// no CR is stored: it ended its chunk.)
chunk_end end_piece(line_reader& reader, const unsigned char* line, std::size_t& length) {
    if (line[length - 1] == CR) {
        --length;
        --reader.next;
    }
    reader.line_goes_on = true;
    return chunk_end::piece;
}

// After the line end c. Under -a a CR takes the LF of its pair when that is
// the next byte read, and is lone when the next byte is one that no rule
// drops, so that a run of lines may start after it either way; otherwise
// (not read yet, or perhaps dropped) it leaves the LF to the next chunk.
// Were it always left, every line after one read here would be read here
// too.
void after_line_end(line_reader& reader, unsigned c, const run_options& options) {
    if (c != CR || !options.any_line_end) {
        return;
    }
    if (reader.next == reader.end) {
        reader.line_ended_at_cr = true;
        return;
    }
    const unsigned char after = reader.block[reader.next];
    if (after == LF) {
        ++reader.next;
    } else if (after < 0x07 || after >= 0x80) {
        reader.line_ended_at_cr = true;
    }
}

// Under fromcr, and under -a, every CR ends its line.
bool crs_end_lines(const run_options& options) { return options.cr_is_newline || options.any_line_end; }

}  // namespace

chunk_end read_chunk(line_reader& reader, const run_options& options, chunk_buffer& chunk) {
    const scan_table& scan = scan_table_for(reader.scan);
    if (!reader.line_goes_on) {
        ++reader.line_number;
    }
    reader.line_goes_on = false;
    // Under -a the LF right after the CR that ended the line before (dropped
    // bytes between) is the rest of that line end: an LF that comes before
    // any byte of this line is stored.
    const bool cr_ends_line = crs_end_lines(options);
    bool after_cr = reader.line_ended_at_cr;
    reader.line_ended_at_cr = false;
    unsigned char* const line = chunk.bytes;
    std::size_t length = 0;
    const auto finish = [&](chunk_end end) {
        chunk.length = length;
        return end;
    };
    // The most bytes stored, with a place left for the CR that
    // rewrite_line_end may add.
    const std::size_t limit = options.keep_eight_bit ? chunk.room - 1 : LINE_LIMIT;

    for (;;) {
        // Only stored bytes count against the limit: a dropped byte (NUL,
        // noise under -s) leaves the room as it was.
        const std::size_t room = limit - length;
        if (room == 0) {
            if (!options.keep_eight_bit) {
                return finish(chunk_end::too_long);
            }
            return finish(end_piece(reader, line, length));
        }
        if (reader.next == reader.end && !refill(reader)) {
            return finish(chunk_end::end_of_input);
        }

        const std::size_t unread = reader.end - reader.next;
        const std::size_t available = unread < room ? unread : room;
        const unsigned char* const from = reader.block + reader.next;
        const std::size_t text = scan.copy_text(from, available, line + length, cr_ends_line, options.keep_eight_bit);
        length += text;
        if (text == available) {
            reader.next += text;
            continue;
        }
        reader.next += text + 1;

        unsigned c = from[text];
        // By far the most common way for a line to end is an LF, which needs
        // no other rule.
        switch (c == LF ? byte_rule::end_line : rule_for(c, options, cr_ends_line)) {
        case byte_rule::drop:
            reader.next +=
                scan.count_dropped(reader.block + reader.next, reader.end - reader.next, options.strip_parity);
            continue;
        case byte_rule::refuse:
            reader.refused_byte = static_cast<unsigned char>(c);
            return finish(chunk_end::binary_byte);
        case byte_rule::end_text:
            return finish(chunk_end::end_marker);
        case byte_rule::store:
            line[length++] = static_cast<unsigned char>(c);
            continue;
        case byte_rule::end_line:
            break;
        }
        if (c == LF && after_cr && length == 0) {
            // The LF of a CR LF pair whose CR ended the line before.
            after_cr = false;
            continue;
        }
        after_line_end(reader, c, options);
        line[length++] = LF;
        return finish(chunk_end::newline);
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
