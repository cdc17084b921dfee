#include "translate/line_end_counts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "translate/line_reader.h"
#include "translate/utf16_text.h"

namespace {

using mark = line_end_counts::mark;

// The bits set in a mask of sixteen, by halves: a popcount builtin would
// call the compiler's library where the processor has no instruction for it.
unsigned ones(unsigned m) {
    m = m - ((m >> 1) & 0x5555U);
    m = (m & 0x3333U) + ((m >> 2) & 0x3333U);
    m = (m + (m >> 4)) & 0x0F0FU;
    return (m + (m >> 8)) & 0x1FU;
}

void count_line_end(line_end_counts& c, unsigned u) {
    if (u == LF) {
        ++c.lfs;
        c.crlf += c.last_was_cr ? 1 : 0;
    } else if (u == CR) {
        ++c.crs;
    }
    c.last_was_cr = u == CR;
}

// One byte, as the rules of nocrs -a and nocrs -a -8 would see it.
void count_byte(line_end_counts& c, unsigned char b) {
    count_line_end(c, b);
    c.holds_eight_bit = c.holds_eight_bit || b >= 0x80;
    if (b < 0x07 || b == SUB) {
        c.eight_bit_text = false;
    }
    if (c.sub_seen) {
        return;
    }
    if (b == SUB) {
        c.sub_seen = true;
        return;
    }
    if (b == 0) {
        return;  // dropped: no room in the line, and no text
    }
    if (b < 0x07 || b >= 0x80) {
        c.seven_bit_text = false;
    }
    if (b == LF || b == CR) {
        c.line_length = 0;
    } else if (++c.line_length >= LINE_LIMIT) {
        c.line_too_long = true;
    }
    c.last_kept = b;
    c.has_text = true;
}

void count_bytes(line_end_counts& c, const unsigned char* at, const unsigned char* end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while they hold only text and line ends:
    // the pairs from the masks, the line's length from the last line end.
    const __m128i below_bel = _mm_set1_epi8(0x06);
    for (; end - at >= 16; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        const auto low =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, below_bel), _mm_setzero_si128())));
        const auto sub = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(SUB))));
        if ((high | low | sub) != 0) {
            for (int i = 0; i < 16; ++i) {
                count_byte(c, at[i]);
            }
            continue;
        }
        const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(LF))));
        const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(CR))));
        c.crlf += ones(((crs << 1) | (c.last_was_cr ? 1U : 0U)) & lfs & 0xFFFFU);
        c.lfs += ones(lfs);
        c.crs += ones(crs);
        c.last_was_cr = (crs & 0x8000U) != 0;
        if (c.sub_seen) {
            continue;
        }
        const unsigned ends = lfs | crs;
        if (ends == 0) {
            c.line_length += 16;
        } else {
            c.line_length += static_cast<unsigned>(__builtin_ctz(ends));
            c.line_too_long = c.line_too_long || c.line_length >= LINE_LIMIT;
            c.line_length = static_cast<unsigned>(__builtin_clz(ends)) - 16;  // bytes after the last end
        }
        c.line_too_long = c.line_too_long || c.line_length >= LINE_LIMIT;
        c.last_kept = at[15];
        c.has_text = true;
    }
#endif
    for (; at < end; ++at) {
        count_byte(c, *at);
    }
}

bool is_high_surrogate(unsigned u) { return (u & 0xFC00) == 0xD800; }
bool is_low_surrogate(unsigned u) { return (u & 0xFC00) == 0xDC00; }

// One code unit, as nocrs -8 would see it.
void count_unit(line_end_counts& c, unsigned u) {
    if (c.high_surrogate != 0) {
        c.high_surrogate = 0;
        if (is_low_surrogate(u)) {
            c.last_kept = u;
            c.last_was_cr = false;
            return;
        }
        c.utf16_text = false;
    }
    count_line_end(c, u);
    if (is_high_surrogate(u)) {
        c.high_surrogate = u;
    } else if (is_low_surrogate(u) || u < 0x07 || u == SUB) {
        c.utf16_text = false;
    }
    if (u != 0) {
        c.last_kept = u;
        c.has_text = true;
    }
}

void count_units(line_end_counts& c, const unsigned char* at, const unsigned char* end) {
    const unit_order order = c.begins_with == mark::utf16le ? unit_order::little_endian : unit_order::big_endian;
    const auto unit = [order](unsigned first, unsigned second) {
        return order == unit_order::little_endian ? first | second << 8 : first << 8 | second;
    };
    if (c.odd_byte >= 0 && at < end) {
        count_unit(c, unit(static_cast<unsigned>(c.odd_byte), *at++));
        c.odd_byte = -1;
    }
    while (end - at >= 2) {
        const std::size_t ordinary = ordinary_units(at, static_cast<std::size_t>(end - at) / 2, order);
        if (ordinary > 0) {
            // Letters: no line end, no refusal, and the last one kept.
            if (c.high_surrogate != 0) {
                c.utf16_text = false;
                c.high_surrogate = 0;
            }
            at += 2 * ordinary;
            c.last_kept = unit(at[-2], at[-1]);
            c.last_was_cr = false;
            c.has_text = true;
            continue;
        }
        count_unit(c, unit(at[0], at[1]));
        at += 2;
    }
    if (at < end) {
        c.odd_byte = *at;
    }
}

}  // namespace

void count_line_ends(line_end_counts& counts, const unsigned char* bytes, std::size_t count) {
    const unsigned char* at = bytes;
    const unsigned char* const end = bytes + count;
    if (counts.bytes == 0 && count >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            counts.begins_with = mark::utf16le;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            counts.begins_with = mark::utf16be;
        } else if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            counts.begins_with = mark::utf8;
            // Not taken by nocrs -a, and not ASCII; neither text nor a line
            // end, nor part of the line as -e sees it.
            counts.seven_bit_text = false;
            counts.holds_eight_bit = true;
            at += 3;
        }
        if (counts.begins_with == mark::utf16le || counts.begins_with == mark::utf16be) {
            counts.utf16_text = true;
            at += 2;
        }
    }
    if (counts.begins_with == mark::utf16le || counts.begins_with == mark::utf16be) {
        count_units(counts, at, end);
    } else {
        count_bytes(counts, at, end);
    }
    counts.bytes += count;
}

void finish_counting(line_end_counts& counts) {
    if (counts.high_surrogate != 0 || counts.odd_byte >= 0) {
        counts.utf16_text = false;
    }
    counts.lf = counts.lfs - counts.crlf;
    counts.cr = counts.crs - counts.crlf;
    counts.ends_with_line_end = counts.has_text && (counts.last_kept == LF || counts.last_kept == CR);
}
