// The SSE2 scan path: 16 bytes at a time, on any x86-64. Its code is in
// eolfix::scan::sse2, inside an anonymous namespace, as each path's is in
// its own (see avx2.cpp for why): the object file exports its table alone.

#include "translate/scan/scan_table.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "translate/scan/path_table.h"

namespace eolfix::scan::sse2 {
namespace {

__m128i load_vector(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

void store_vector(unsigned char* to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); }

__m128i bytes_equal(__m128i v, unsigned char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); }

std::uint64_t bits(__m128i v) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))); }

std::uint64_t bits(__m128i a, __m128i b, __m128i c, __m128i d) {
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}

// The special bytes. Signed compare: bytes with bit 7 set are negative, so
// "below BEL" takes them in too; where they are text, a byte is below BEL
// when the smaller of it and 0x06, unsigned, is the byte itself.
template <bool EightBitText>
__m128i special_bytes_in(__m128i v) {
    const __m128i below_bel = EightBitText ? _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x07 - 1)), v)
                                           : _mm_cmplt_epi8(v, _mm_set1_epi8(0x07));
    return _mm_or_si128(below_bel, bytes_equal(v, SUB));
}

__m128i dropped_bytes_in(__m128i v, bool strip_parity) {
    if (strip_parity) {
        return _mm_cmplt_epi8(_mm_and_si128(v, _mm_set1_epi8(0x7F)), _mm_set1_epi8(0x07));
    }
    return _mm_cmpeq_epi8(v, _mm_setzero_si128());
}

template <class Mode>
__m128i with_line_ends_replaced(__m128i v) {
    const __m128i threes = _mm_and_si128(bytes_equal(v, Mode::replaced_line_end), _mm_set1_epi8(3));
    return Mode::line_end == LF ? _mm_sub_epi8(v, threes) : _mm_add_epi8(v, threes);
}

class window : public masks_by_hand<window> {
public:
    static constexpr std::size_t vectors = WINDOW / 16;
    // SSE2 has no byte blend: the copies of the steps cost less.
    static constexpr bool edits_in_registers = false;
    static constexpr std::size_t text_unit = 16;

    explicit window(const unsigned char* at) {
        for (std::size_t i = 0; i < vectors; ++i) {
            v_[i] = load_vector(at + 16 * i);
        }
    }

    std::uint64_t equal(unsigned char c) const {
        return bits(bytes_equal(v_[0], c), bytes_equal(v_[1], c), bytes_equal(v_[2], c), bytes_equal(v_[3], c));
    }

    std::uint64_t equal_either(unsigned char c, unsigned char d) const {
        const auto either = [&](__m128i v) { return _mm_or_si128(bytes_equal(v, c), bytes_equal(v, d)); };
        return bits(either(v_[0]), either(v_[1]), either(v_[2]), either(v_[3]));
    }

    template <bool EightBitText>
    bool has_special_byte() const {
        const __m128i any =
            _mm_or_si128(_mm_or_si128(special_bytes_in<EightBitText>(v_[0]), special_bytes_in<EightBitText>(v_[1])),
                         _mm_or_si128(special_bytes_in<EightBitText>(v_[2]), special_bytes_in<EightBitText>(v_[3])));
        return _mm_movemask_epi8(any) != 0;
    }

    template <bool EightBitText>
    std::uint64_t special_bytes() const {
        return bits(special_bytes_in<EightBitText>(v_[0]), special_bytes_in<EightBitText>(v_[1]),
                    special_bytes_in<EightBitText>(v_[2]), special_bytes_in<EightBitText>(v_[3]));
    }

    template <class Mode>
    void store(unsigned char* to) const {
        for (std::size_t i = 0; i < vectors; ++i) {
            store_vector(to + 16 * i, Mode::replaces_line_ends ? with_line_ends_replaced<Mode>(v_[i]) : v_[i]);
        }
    }

    template <class Mode>
    static void copy(unsigned char* to, const unsigned char* from) {
        window(from).store<Mode>(to);
    }

    template <bool EightBitText>
    static text_copied copy_text_units(const unsigned char* from, std::size_t count, unsigned char* to,
                                       bool cr_ends_line) {
        // Under fromcr a CR stops the copy too; otherwise the second compare
        // asks again for LF.
        const unsigned char cr = cr_ends_line ? CR : LF;
        const auto stops_in = [&](std::size_t at) {
            const __m128i v = load_vector(from + at);
            store_vector(to + at, v);
            return bits(
                _mm_or_si128(_mm_or_si128(special_bytes_in<EightBitText>(v), bytes_equal(v, LF)), bytes_equal(v, cr)));
        };
        std::size_t i = 0;
        // Most lines are shorter than 64 bytes: one step finds their end.
        for (; i + 64 <= count; i += 64) {
            const std::uint64_t stops =
                stops_in(i) | stops_in(i + 16) << 16 | stops_in(i + 32) << 32 | stops_in(i + 48) << 48;
            if (stops != 0) {
                return {i + lowest_bit(stops), true};
            }
        }
        for (; i + 16 <= count; i += 16) {
            const std::uint64_t stops = stops_in(i);
            if (stops != 0) {
                return {i + lowest_bit(stops), true};
            }
        }
        return {i, false};
    }

    static bool all_dropped(const unsigned char* at, bool strip_parity) {
        return bits(dropped_bytes_in(load_vector(at), strip_parity)) == 0xFFFFU;
    }

private:
    __m128i v_[vectors];
};

constexpr scan_table table = make_scan_table<window>();

}  // namespace
}  // namespace eolfix::scan::sse2

const scan_table* const sse2_scan = &eolfix::scan::sse2::table;

#else

const scan_table* const sse2_scan = nullptr;

#endif
