// The AVX2 scan path: 32 bytes at a time. This file alone is built for
// AVX2, BMI1 and POPCNT (see CMakeLists.txt), and the dispatch takes its
// table only on a processor that has them. So nothing compiled here may be
// seen from outside but the table, for a copy of a function built here that
// the linker kept for the whole program would stop the other paths on a
// processor without AVX2. This path's own code is in eolfix::scan::avx2,
// inside an anonymous namespace; what it takes from the shared headers is
// either static (the helpers of bits.h and line_text.h) or a template of
// its window (the run, the writer, the table), whose copies are then this
// file's alone; and none of the inline functions of the other headers with
// a name outside (make_room and the like) is called here. .ci/run holds
// each path's object file to this: it defines no global symbol but the
// table. The named namespace keeps each path's functions apart by name, in
// a profile or a debugger, where anonymous ones would all look alike.

#include "translate/scan/scan_table.h"

#if defined(__AVX2__) && defined(__BMI__) && defined(__POPCNT__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "translate/line_end_counts.h"
#include "translate/line_reader.h"
#include "translate/scan/path_table.h"

namespace eolfix::scan::avx2 {
namespace {

__m256i load_vector(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

void store_vector(unsigned char* to, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v); }

__m256i bytes_equal(__m256i v, unsigned char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(c))); }

std::uint64_t bits(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

std::uint64_t bits(__m256i low, __m256i high) { return bits(low) | bits(high) << 32; }

// The bytes that are not special, in a and in b at once, in bit 7 of each:
// from BEL up (and so, signed, below 0x80, unless bytes with bit 7 set are
// text) and not SUB. The smaller of two bytes is from BEL up when both are,
// so that one compare asks for both; asked this way round it stays one
// instruction (below BEL would be two). Unsigned there is no such compare,
// but a saturating add of 0x79 sets bit 7 from BEL up, and keeps it.
template <bool EightBitText>
__m256i plain_in_both(__m256i a, __m256i b) {
    const __m256i subs = _mm256_or_si256(bytes_equal(a, SUB), bytes_equal(b, SUB));
    const __m256i from_bel = EightBitText ? _mm256_adds_epu8(_mm256_min_epu8(a, b), _mm256_set1_epi8(0x80 - 0x07))
                                          : _mm256_cmpgt_epi8(_mm256_min_epi8(a, b), _mm256_set1_epi8(0x07 - 1));
    return _mm256_andnot_si256(subs, from_bel);
}

// A bit for each special byte of v.
template <bool EightBitText>
std::uint64_t special_bits(__m256i v) {
    return bits(plain_in_both<EightBitText>(v, v)) ^ 0xFFFFFFFFU;
}

__m256i dropped_bytes_in(__m256i v, bool strip_parity) {
    if (strip_parity) {
        return _mm256_cmpgt_epi8(_mm256_set1_epi8(0x07), _mm256_and_si256(v, _mm256_set1_epi8(0x7F)));
    }
    return _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
}

template <class Mode>
__m256i with_line_ends_replaced(__m256i v) {
    if (!Mode::replaces_line_ends) {
        return v;
    }
    return _mm256_blendv_epi8(v, _mm256_set1_epi8(static_cast<char>(Mode::line_end)),
                              bytes_equal(v, Mode::replaced_line_end));
}

// Each byte its place in the window, counted from start.
__m256i places_from(std::size_t start) {
    const __m256i first = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    return _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(start)));
}

// The bounds of edit_places, less one, in every byte of a vector: a byte is
// at or beyond a bound when its place compares greater, and at the place
// before it when equal.
struct bounds {
    explicit bounds(const edit_places& places)
        : one(_mm256_set1_epi8(static_cast<char>(places.one - 1))),
          two(_mm256_set1_epi8(static_cast<char>(places.two - 1))),
          three(_mm256_set1_epi8(static_cast<char>(places.three - 1))) {}
    __m256i one;
    __m256i two;
    __m256i three;
};

// v, the 32 bytes at at, with each byte from bound one on taken from shift
// bytes on, from two on from 2 * shift, and from three on (when Levels is 3)
// from 3 * shift.
template <int Levels>
__m256i shifted(__m256i v, const unsigned char* at, std::ptrdiff_t shift, const bounds& bounds, __m256i place) {
    v = _mm256_blendv_epi8(v, load_vector(at + shift), _mm256_cmpgt_epi8(place, bounds.one));
    v = _mm256_blendv_epi8(v, load_vector(at + 2 * shift), _mm256_cmpgt_epi8(place, bounds.two));
    if (Levels == 3) {
        v = _mm256_blendv_epi8(v, load_vector(at + 3 * shift), _mm256_cmpgt_epi8(place, bounds.three));
    }
    return v;
}

// v with CRs in the places just before bounds one and two.
__m256i with_crs(__m256i v, const bounds& bounds, __m256i place) {
    const __m256i crs = _mm256_or_si256(_mm256_cmpeq_epi8(place, bounds.one), _mm256_cmpeq_epi8(place, bounds.two));
    return _mm256_blendv_epi8(v, _mm256_set1_epi8(CR), crs);
}

class window {
public:
    // A window with a few line ends to edit is written whole in registers,
    // each byte taken from a place or two (three) away: one store for each
    // half instead of one for each piece between edits.
    static constexpr bool edits_in_registers = true;
    static constexpr std::size_t text_unit = 32;

    explicit window(const unsigned char* at) : low_(load_vector(at)), high_(load_vector(at + 32)) {}

    std::uint64_t equal(unsigned char c) const { return bits(bytes_equal(low_, c), bytes_equal(high_, c)); }

    std::uint64_t equal_either(unsigned char c, unsigned char d) const {
        return bits(_mm256_or_si256(bytes_equal(low_, c), bytes_equal(low_, d)),
                    _mm256_or_si256(bytes_equal(high_, c), bytes_equal(high_, d)));
    }

    // Loaded again one byte back: two compares cost less than a shift
    // across the window.
    static std::uint64_t after(const window& /*window*/, const unsigned char* at, unsigned char c) {
        return bits(bytes_equal(load_vector(at - 1), c), bytes_equal(load_vector(at + 31), c));
    }

    template <bool EightBitText>
    bool has_special_byte() const {
        return bits(plain_in_both<EightBitText>(low_, high_)) != 0xFFFFFFFFU;
    }

    template <bool EightBitText>
    std::uint64_t special_bytes() const {
        return special_bits<EightBitText>(low_) | special_bits<EightBitText>(high_) << 32;
    }

    template <class Mode>
    void store(unsigned char* to) const {
        store_vector(to, with_line_ends_replaced<Mode>(low_));
        store_vector(to + 32, with_line_ends_replaced<Mode>(high_));
    }

    template <class Mode>
    static void copy(unsigned char* to, const unsigned char* from) {
        window(from).store<Mode>(to);
    }

    static std::size_t count(std::uint64_t mask) { return __builtin_popcountll(mask); }
    static std::size_t lowest_or_width(std::uint64_t mask) { return _tzcnt_u64(mask); }

    // Stores the window (at) with bytes left out: from each bound of places
    // on, the output takes its bytes one more byte further on.
    template <class Mode, int Levels>
    void store_leaving_out(unsigned char* to, const unsigned char* at, const edit_places& places) const {
        const bounds bounds(places);
        store_vector(to, with_line_ends_replaced<Mode>(shifted<Levels>(low_, at, 1, bounds, places_from(0))));
        store_vector(to + 32,
                     with_line_ends_replaced<Mode>(shifted<Levels>(high_, at + 32, 1, bounds, places_from(32))));
    }

    // Stores the first 64 bytes of the window (at) with two CRs put in: from
    // bounds one and two on, the output takes its bytes one more byte back,
    // and the bytes just before them are the CRs.
    template <class Mode>
    void store_with_crs(unsigned char* to, const unsigned char* at, const edit_places& places) const {
        const bounds bounds(places);
        store_vector(to, with_crs(shifted<2>(low_, at, -1, bounds, places_from(0)), bounds, places_from(0)));
        store_vector(to + 32,
                     with_crs(shifted<2>(high_, at + 32, -1, bounds, places_from(32)), bounds, places_from(32)));
    }

    template <bool EightBitText>
    static text_copied copy_text_units(const unsigned char* from, std::size_t count, unsigned char* to,
                                       bool cr_ends_line) {
        // Under fromcr a CR stops the copy too; otherwise the second compare
        // asks again for LF.
        const unsigned char cr = cr_ends_line ? CR : LF;
        std::size_t i = 0;
        for (; i + 32 <= count; i += 32) {
            const __m256i v = load_vector(from + i);
            store_vector(to + i, v);
            const std::uint64_t stops =
                special_bits<EightBitText>(v) | bits(_mm256_or_si256(bytes_equal(v, LF), bytes_equal(v, cr)));
            if (stops != 0) {
                return {i + lowest_bit(stops), true};
            }
        }
        return {i, false};
    }

    static bool all_dropped(const unsigned char* at, bool strip_parity) {
        return bits(dropped_bytes_in(load_vector(at), strip_parity)) == 0xFFFFFFFFU;
    }

private:
    __m256i low_;
    __m256i high_;
};

// --info's counting, 64 bytes a step: the line ends from their masks, a
// pair being an LF whose byte before is a CR (the last of the step before,
// or of the block before); the text's kinds from those of the counter
// wherever a step is not all plain text. No branch on the line ends, which
// come too irregularly to be foreseen; the line's length is kept in
// registers while the text is plain.
const unsigned char* count_bytes(line_end_counts& c, const unsigned char* at, const unsigned char* end) {
    std::uint64_t cr_before = c.last_was_cr ? 1 : 0;
    std::uint64_t lfs = 0;
    std::uint64_t crs = 0;
    std::uint64_t pairs = 0;
    std::uint64_t length = c.line_length;
    bool too_long = c.line_too_long;
    const unsigned char* last_plain = nullptr;
    for (; end - at >= 64; at += 64) {
        const __m256i first = load_vector(at);
        const __m256i second = load_vector(at + 32);
        const std::uint64_t lf = bits(bytes_equal(first, LF), bytes_equal(second, LF));
        const std::uint64_t cr = bits(bytes_equal(first, CR), bytes_equal(second, CR));
        lfs += static_cast<std::uint64_t>(_mm_popcnt_u64(lf));
        crs += static_cast<std::uint64_t>(_mm_popcnt_u64(cr));
        pairs += static_cast<std::uint64_t>(_mm_popcnt_u64(lf & (cr << 1 | cr_before)));
        cr_before = cr >> 63;
        const __m256i six = _mm256_set1_epi8(0x06);
        const __m256i low = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(first, six), first),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(second, six), second));
        const __m256i subs = _mm256_or_si256(bytes_equal(first, SUB), bytes_equal(second, SUB));
        const __m256i special = _mm256_or_si256(_mm256_or_si256(first, second), _mm256_or_si256(low, subs));
        if (_mm256_movemask_epi8(special) == 0 && !c.sub_seen) {
            const std::uint64_t ends = lf | cr;
            if (ends == 0) {
                length += 64;
            } else {
                too_long = too_long || length + lowest_bit(ends) >= LINE_LIMIT;
                length = 64 - past_highest_bit(ends);
            }
            too_long = too_long || length >= LINE_LIMIT;
            last_plain = at;
            continue;
        }
        if (last_plain != nullptr) {
            c.last_kept = last_plain[63];
            c.has_text = true;
            last_plain = nullptr;
        }
        // Past a SUB, in a text that holds 8-bit bytes and is not 8-bit
        // text, nothing is left for the kinds to tell (a compressed file
        // comes to that in its first few hundred bytes): its line ends alone
        // are counted, at the plain text's pace.
        if (c.sub_seen && !c.eight_bit_text && c.holds_eight_bit) {
            continue;
        }
        c.line_length = length;
        c.line_too_long = too_long;
        count_kinds(c, at, 64);
        length = c.line_length;
        too_long = c.line_too_long;
    }
    if (last_plain != nullptr) {
        c.last_kept = last_plain[63];
        c.has_text = true;
    }
    c.line_length = length;
    c.line_too_long = too_long;
    c.lfs += lfs;
    c.crs += crs;
    c.crlf += pairs;
    c.last_was_cr = cr_before != 0;
    return at;
}

constexpr scan_table table = make_scan_table<window>(count_bytes);

}  // namespace
}  // namespace eolfix::scan::avx2

const scan_table* const avx2_scan = &eolfix::scan::avx2::table;

#else

const scan_table* const avx2_scan = nullptr;

#endif
