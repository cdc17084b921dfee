#include "translate/line_end_counts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "translate/line_reader.h"
#include "translate/scan/scan_table.h"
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

// A byte of the text (before any SUB, not a NUL): its room in the line, and
// whether nocrs -a takes it.
void count_text_byte(line_end_counts& c, unsigned char b) {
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

// What one byte says of the text's kinds, as the rules of nocrs -a and
// nocrs -a -8 would see it.
void count_kind(line_end_counts& c, unsigned char b) {
    c.holds_eight_bit = c.holds_eight_bit || b >= 0x80;
    if (b < 0x07 || b == SUB) {
        c.eight_bit_text = false;
    }
    if (c.sub_seen) {
        return;
    }
    if (b == SUB) {
        c.sub_seen = true;
    } else if (b != 0) {
        count_text_byte(c, b);  // a NUL is dropped: no room in the line, and no text
    }
}

void count_byte(line_end_counts& c, unsigned char b) {
    count_line_end(c, b);
    count_kind(c, b);
}

#if defined(__SSE2__)
__m128i equal(__m128i v, unsigned char byte) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte))); }

unsigned mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// Adds the counts of a block's byte counters (each at most 255) to total.
void add_counters(std::uint64_t& total, __m128i counters) {
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    total += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// Sixteen bytes of the counters' step: their line ends added to the byte
// counters, their special bytes and line ends as masks.
struct sixteen {
    __m128i v;
    __m128i lf;
    __m128i cr;
    __m128i low;
    __m128i sub;
    unsigned special;
    unsigned ends;
};

// What sixteen bytes that are not all text say: their kinds, and before the
// first SUB their room in the line and the last byte kept. One bit a byte,
// bit i for at[i].
void judge_sixteen(line_end_counts& c, const unsigned char* at, const sixteen& b) {
    const unsigned high = mask(b.v);
    const unsigned low = mask(b.low);
    const unsigned sub = mask(b.sub);
    const unsigned nul = mask(equal(b.v, 0));
    unsigned ends = b.ends;
    c.holds_eight_bit = c.holds_eight_bit || high != 0;
    c.eight_bit_text = c.eight_bit_text && (low | sub) == 0;
    if (c.sub_seen) {
        return;
    }
    // The bytes before the first SUB are the text.
    const unsigned text = sub != 0 ? (1U << static_cast<unsigned>(__builtin_ctz(sub))) - 1 : 0xFFFFU;
    c.sub_seen = sub != 0;
    c.seven_bit_text = c.seven_bit_text && (((low & ~nul) | high) & text) == 0;
    if ((nul & text) != 0 && c.seven_bit_text && !c.line_too_long) {
        // A NUL takes no room in its line: byte by byte, while a line too
        // long would still change the answer.
        for (int i = 0; i < 16 && ((text >> i) & 1U) != 0; ++i) {
            if (at[i] != 0) {
                count_text_byte(c, at[i]);
            }
        }
        return;
    }
    // Lengths matter no more once a line is too long or the text is not
    // 7-bit: counted as if there were no NUL.
    const unsigned kept = text & ~nul;
    if (kept == 0) {
        return;
    }
    ends &= kept;
    if (ends == 0) {
        c.line_length += ones(kept);
    } else {
        c.line_too_long = c.line_too_long || c.line_length + static_cast<unsigned>(__builtin_ctz(ends)) >= LINE_LIMIT;
        c.line_length = ones(kept >> (32 - static_cast<unsigned>(__builtin_clz(ends))));
    }
    c.line_too_long = c.line_too_long || c.line_length >= LINE_LIMIT;
    c.last_kept = at[31 - __builtin_clz(kept)];
    c.has_text = true;
}

sixteen kinds_at(const unsigned char* at) {
    sixteen b{};
    b.v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    b.lf = equal(b.v, LF);
    b.cr = equal(b.v, CR);
    b.low = _mm_cmpeq_epi8(_mm_subs_epu8(b.v, _mm_set1_epi8(0x06)), _mm_setzero_si128());
    b.sub = equal(b.v, SUB);
    b.special = mask(_mm_or_si128(_mm_or_si128(b.v, b.low), b.sub));
    b.ends = mask(_mm_or_si128(b.lf, b.cr));
    return b;
}

sixteen look_at(const unsigned char* at, __m128i before, __m128i& lfs, __m128i& crs, __m128i& pairs) {
    const sixteen b = kinds_at(at);
    const __m128i shifted = _mm_or_si128(_mm_slli_si128(b.v, 1), _mm_srli_si128(before, 15));
    lfs = _mm_sub_epi8(lfs, b.lf);
    crs = _mm_sub_epi8(crs, b.cr);
    pairs = _mm_sub_epi8(pairs, _mm_and_si128(b.lf, equal(shifted, CR)));
    return b;
}

// Bytes of text alone, count of them (at most 32), none special and none
// after a SUB, whose line ends are the bits of ends: the line's length from
// them, and the last byte kept.
void count_plain_text(line_end_counts& c, const unsigned char* at, unsigned count, unsigned ends) {
    if (ends == 0) {
        c.line_length += count;
    } else {
        c.line_too_long = c.line_too_long || c.line_length + static_cast<unsigned>(__builtin_ctz(ends)) >= LINE_LIMIT;
        c.line_length = static_cast<unsigned>(__builtin_clz(ends)) - (32 - count);  // after the last end
    }
    c.line_too_long = c.line_too_long || c.line_length >= LINE_LIMIT;
    c.last_kept = at[count - 1];
    c.has_text = true;
}

void judge(line_end_counts& c, const unsigned char* at, const sixteen& b) {
    if (!c.sub_seen || c.eight_bit_text || !c.holds_eight_bit) {
        judge_sixteen(c, at, b);
    }
}

#endif

void count_bytes(line_end_counts& c, const unsigned char* at, const unsigned char* end) {
    // A path with a wider loop of its own takes the bulk; this one the rest.
    if (const auto wider = scan_table_for(c.path).count_bytes) {
        at = wider(c, at, end);
    }
#if defined(__SSE2__)
    // Thirty-two bytes a step. The line ends are counted in byte counters,
    // added up before they can overflow; a pair is an LF whose byte before,
    // the block shifted by one, is a CR.
    __m128i before = _mm_slli_si128(_mm_cvtsi32_si128(c.last_was_cr ? CR << 24 : 0), 12);
    while (end - at >= 16) {
        __m128i lfs = _mm_setzero_si128();
        __m128i crs = _mm_setzero_si128();
        __m128i pairs = _mm_setzero_si128();
        for (int n = 0; n < 127 && end - at >= 32; ++n, at += 32) {
            const sixteen first = look_at(at, before, lfs, crs, pairs);
            const sixteen second = look_at(at + 16, first.v, lfs, crs, pairs);
            before = second.v;
            if ((first.special | second.special) == 0 && !c.sub_seen) {
                count_plain_text(c, at, 32, first.ends | second.ends << 16);
            } else {
                judge(c, at, first);
                judge(c, at + 16, second);
            }
        }
        if (end - at >= 16 && end - at < 32) {
            const sixteen last = look_at(at, before, lfs, crs, pairs);
            before = last.v;
            if (last.special == 0 && !c.sub_seen) {
                count_plain_text(c, at, 16, last.ends);
            } else {
                judge(c, at, last);
            }
            at += 16;
        }
        add_counters(c.lfs, lfs);
        add_counters(c.crs, crs);
        add_counters(c.crlf, pairs);
        c.last_was_cr = at[-1] == CR;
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

void count_kinds(line_end_counts& counts, const unsigned char* at, std::size_t count) {
    const unsigned char* const end = at + count;
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
        judge(counts, at, kinds_at(at));
    }
#endif
    for (; at < end; ++at) {
        count_kind(counts, *at);
    }
}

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
