#include "translate/line_runs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define EOLFIX_X86_SCANS 1
#include <immintrin.h>
#else
#define EOLFIX_X86_SCANS 0
#endif

// The loop is written once and instantiated for each path; always_inline and
// flatten put all of it, vector helpers included, into the one function of
// each path, so that the AVX2 helpers end up inside a function built for
// AVX2 and the other paths never hold an AVX2 instruction.
#define EOLFIX_ALWAYS_INLINE __attribute__((always_inline)) inline
#define EOLFIX_AVX2 __attribute__((target("avx2,bmi,popcnt")))

namespace {

// Bytes looked at in one go: one bit of a 64-bit mask each.
constexpr std::size_t WINDOW = 64;

// The most bytes a line may hold before its line end.
constexpr std::size_t LONGEST_TEXT = LINE_LIMIT - 1;

inline std::size_t lowest_bit(std::uint64_t mask) { return static_cast<unsigned>(__builtin_ctzll(mask)); }

inline std::size_t past_highest_bit(std::uint64_t mask) {
    return (63U ^ static_cast<unsigned>(__builtin_clzll(mask))) + 1;
}

// Without the popcnt instruction (x86-64 before it, the SSE2 path)
// __builtin_popcountll is a call into the runtime.
inline std::size_t count_bits_in_words(std::uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555ULL;
    mask = (mask & 0x3333333333333333ULL) + ((mask >> 2) & 0x3333333333333333ULL);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((mask * 0x0101010101010101ULL) >> 56);
}

// How the mode writes a line end, in the terms of rewrite_line_end.
enum class end_edit {
    insert_cr,      // addcr: a CR goes in before a line end that has none
    drop_cr,        // the Unix row: the CR right before a line end goes
    drop_line_end,  // crend: a line end after a CR goes, any other becomes CR
};

template <end_edit Edit, bool CrEndsLine>
struct line_form {
    static constexpr end_edit edit = Edit;
    static constexpr bool cr_ends_line = CrEndsLine;
    // What every line end that stays is written as.
    static constexpr unsigned char line_end = Edit == end_edit::drop_line_end ? CR : LF;
    // Whether the bytes that end lines change as they are copied, and the
    // one that does: fromcr's CR, crend's LF.
    static constexpr bool replaces = CrEndsLine || line_end != LF;
    static constexpr unsigned char other_line_end = line_end == LF ? CR : LF;
    // When CR ends lines no CR is ever stored before a line end, so only an
    // inserted CR changes the length of a line.
    static constexpr bool edits_length = Edit == end_edit::insert_cr || !CrEndsLine;
};

// --- portable: 64-bit words ---------------------------------------------------

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t LOWS = ONES * 0x7F;
constexpr std::uint64_t HIGHS = ONES * 0x80;

// Byte i of the source in bits 8i to 8i + 7, whatever the byte order, so
// that the masks have the first byte in bit 0.
inline std::uint64_t load_word(const unsigned char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

inline void store_word(unsigned char* at, std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    std::memcpy(at, &word, sizeof word);
}

// Bit 7 of every byte of word that is zero, and of no other: no carry
// crosses from one byte into the next.
inline std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & LOWS) + LOWS) | word) & HIGHS; }

inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) { return zero_bytes(word ^ (ONES * c)); }

// Bit 7 of the bytes below BEL, with bit 7 set, or SUB.
inline std::uint64_t rule_bytes_in(std::uint64_t word) {
    const std::uint64_t low_or_high = (word | ~((word & LOWS) + ONES * (0x80 - 0x07))) & HIGHS;
    return low_or_high | bytes_equal(word, SUB);
}

// The bit 7 of each byte gathered into bits 0 to 7.
inline std::uint64_t byte_bits(std::uint64_t highs) { return ((highs >> 7) * 0x0102040810204080ULL) >> 56; }

template <class Form>
std::uint64_t with_line_ends_replaced(std::uint64_t word) {
    // CR and LF lie three apart, and no byte borrows or carries.
    const std::uint64_t threes = (bytes_equal(word, Form::other_line_end) >> 7) * 3;
    return Form::line_end == LF ? word - threes : word + threes;
}

class portable_window {
public:
    static constexpr std::size_t words = WINDOW / 8;
    static constexpr bool edits_in_registers = false;

    explicit portable_window(const unsigned char* at) {
        for (std::size_t i = 0; i < words; ++i) {
            word_[i] = load_word(at + 8 * i);
        }
    }

    std::uint64_t equal(unsigned char c) const {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < words; ++i) {
            mask |= byte_bits(bytes_equal(word_[i], c)) << (8 * i);
        }
        return mask;
    }

    std::uint64_t equal_either(unsigned char c, unsigned char d) const {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < words; ++i) {
            mask |= byte_bits(bytes_equal(word_[i], c) | bytes_equal(word_[i], d)) << (8 * i);
        }
        return mask;
    }

    // The bytes of window (at) whose byte before is c; the one before the
    // window is there.
    static std::uint64_t after(const portable_window& window, const unsigned char* at, unsigned char c) {
        return window.equal(c) << 1 | static_cast<std::uint64_t>(at[-1] == c);
    }

    // All words at once: a branch for each would cost more.
    bool has_rule_byte() const {
        return std::accumulate(std::begin(word_), std::end(word_), std::uint64_t{0},
                               [](std::uint64_t any, std::uint64_t word) { return any | rule_bytes_in(word); }) != 0;
    }

    std::uint64_t rule_bytes() const {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < words; ++i) {
            mask |= byte_bits(rule_bytes_in(word_[i])) << (8 * i);
        }
        return mask;
    }

    template <class Form>
    void store(unsigned char* to) const {
        for (std::size_t i = 0; i < words; ++i) {
            store_word(to + 8 * i, Form::replaces ? with_line_ends_replaced<Form>(word_[i]) : word_[i]);
        }
    }

    template <class Form>
    static void copy(unsigned char* to, const unsigned char* from) {
        if (Form::replaces) {
            portable_window(from).store<Form>(to);
        } else {
            std::memcpy(to, from, WINDOW);
        }
    }

    static std::size_t count(std::uint64_t mask) { return count_bits_in_words(mask); }
    static std::size_t lowest_or_width(std::uint64_t mask) { return mask != 0 ? lowest_bit(mask) : WINDOW; }

private:
    std::uint64_t word_[words];
};

#if EOLFIX_X86_SCANS

// --- SSE2: 16 bytes at a time --------------------------------------------------

inline std::uint64_t sse2_bits(__m128i a, __m128i b, __m128i c, __m128i d) {
    const auto bits = [](__m128i v) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))); };
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}

// Signed compare: bytes with bit 7 set are negative, so "below BEL" takes
// them in too.
inline __m128i sse2_rule_bytes(__m128i v) {
    return _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x07)), _mm_cmpeq_epi8(v, _mm_set1_epi8(SUB)));
}

template <class Form>
__m128i sse2_replaced(__m128i v) {
    const __m128i threes =
        _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Form::other_line_end))), _mm_set1_epi8(3));
    return Form::line_end == LF ? _mm_sub_epi8(v, threes) : _mm_add_epi8(v, threes);
}

class sse2_window {
public:
    static constexpr std::size_t vectors = WINDOW / 16;
    // SSE2 has no byte blend: the copies of the steps cost less.
    static constexpr bool edits_in_registers = false;

    explicit sse2_window(const unsigned char* at) {
        for (std::size_t i = 0; i < vectors; ++i) {
            v_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
        }
    }

    std::uint64_t equal(unsigned char c) const {
        const __m128i x = _mm_set1_epi8(static_cast<char>(c));
        return sse2_bits(_mm_cmpeq_epi8(v_[0], x), _mm_cmpeq_epi8(v_[1], x), _mm_cmpeq_epi8(v_[2], x),
                         _mm_cmpeq_epi8(v_[3], x));
    }

    std::uint64_t equal_either(unsigned char c, unsigned char d) const {
        const __m128i x = _mm_set1_epi8(static_cast<char>(c));
        const __m128i y = _mm_set1_epi8(static_cast<char>(d));
        const auto either = [&](__m128i v) { return _mm_or_si128(_mm_cmpeq_epi8(v, x), _mm_cmpeq_epi8(v, y)); };
        return sse2_bits(either(v_[0]), either(v_[1]), either(v_[2]), either(v_[3]));
    }

    static std::uint64_t after(const sse2_window& window, const unsigned char* at, unsigned char c) {
        return window.equal(c) << 1 | static_cast<std::uint64_t>(at[-1] == c);
    }

    bool has_rule_byte() const {
        const __m128i any = _mm_or_si128(_mm_or_si128(sse2_rule_bytes(v_[0]), sse2_rule_bytes(v_[1])),
                                         _mm_or_si128(sse2_rule_bytes(v_[2]), sse2_rule_bytes(v_[3])));
        return _mm_movemask_epi8(any) != 0;
    }

    std::uint64_t rule_bytes() const {
        return sse2_bits(sse2_rule_bytes(v_[0]), sse2_rule_bytes(v_[1]), sse2_rule_bytes(v_[2]),
                         sse2_rule_bytes(v_[3]));
    }

    template <class Form>
    void store(unsigned char* to) const {
        for (std::size_t i = 0; i < vectors; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * i),
                             Form::replaces ? sse2_replaced<Form>(v_[i]) : v_[i]);
        }
    }

    template <class Form>
    static void copy(unsigned char* to, const unsigned char* from) {
        sse2_window(from).store<Form>(to);
    }

    static std::size_t count(std::uint64_t mask) { return count_bits_in_words(mask); }
    static std::size_t lowest_or_width(std::uint64_t mask) { return mask != 0 ? lowest_bit(mask) : WINDOW; }

private:
    __m128i v_[vectors];
};

// --- AVX2: 32 bytes at a time --------------------------------------------------

EOLFIX_AVX2 inline __m256i avx2_load(const unsigned char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

EOLFIX_AVX2 inline std::uint64_t avx2_bits(__m256i low, __m256i high) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

EOLFIX_AVX2 inline __m256i avx2_rule_bytes(__m256i v) {
    return _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x07), v), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(SUB)));
}

template <class Form>
EOLFIX_AVX2 __m256i avx2_replaced(__m256i v) {
    if (!Form::replaces) {
        return v;
    }
    const __m256i others = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(Form::other_line_end)));
    return _mm256_blendv_epi8(v, _mm256_set1_epi8(static_cast<char>(Form::line_end)), others);
}

// Each byte its place in the window, counted from start.
EOLFIX_AVX2 inline __m256i avx2_places(std::size_t start) {
    const __m256i first = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    return _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(start)));
}

// Where, in the output of a window written in registers, the bytes start to
// come from one, two or three places further on in the source (further back
// for addcr); WINDOW or beyond for never.
struct edit_places {
    std::size_t one;
    std::size_t two;
    std::size_t three;
};

// The bounds of edit_places, less one, in every byte of a vector: a byte is
// at or beyond a bound when its place compares greater, and at the place
// before it when equal.
struct avx2_bounds {
    EOLFIX_AVX2 explicit avx2_bounds(const edit_places& places)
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
EOLFIX_AVX2 __m256i avx2_shifted(__m256i v, const unsigned char* at, std::ptrdiff_t shift, const avx2_bounds& bounds,
                                 __m256i place) {
    v = _mm256_blendv_epi8(v, avx2_load(at + shift), _mm256_cmpgt_epi8(place, bounds.one));
    v = _mm256_blendv_epi8(v, avx2_load(at + 2 * shift), _mm256_cmpgt_epi8(place, bounds.two));
    if (Levels == 3) {
        v = _mm256_blendv_epi8(v, avx2_load(at + 3 * shift), _mm256_cmpgt_epi8(place, bounds.three));
    }
    return v;
}

// v with CRs in the places just before bounds one and two.
EOLFIX_AVX2 inline __m256i avx2_with_crs(__m256i v, const avx2_bounds& bounds, __m256i place) {
    const __m256i crs = _mm256_or_si256(_mm256_cmpeq_epi8(place, bounds.one), _mm256_cmpeq_epi8(place, bounds.two));
    return _mm256_blendv_epi8(v, _mm256_set1_epi8(CR), crs);
}

class avx2_window {
public:
    // A window with a few line ends to edit is written whole in registers,
    // each byte taken from a place or two (three) away: one store for each
    // half instead of one for each piece between edits.
    static constexpr bool edits_in_registers = true;

    EOLFIX_AVX2 explicit avx2_window(const unsigned char* at) : low_(avx2_load(at)), high_(avx2_load(at + 32)) {}

    EOLFIX_AVX2 std::uint64_t equal(unsigned char c) const {
        const __m256i x = _mm256_set1_epi8(static_cast<char>(c));
        return avx2_bits(_mm256_cmpeq_epi8(low_, x), _mm256_cmpeq_epi8(high_, x));
    }

    EOLFIX_AVX2 std::uint64_t equal_either(unsigned char c, unsigned char d) const {
        const __m256i x = _mm256_set1_epi8(static_cast<char>(c));
        const __m256i y = _mm256_set1_epi8(static_cast<char>(d));
        return avx2_bits(_mm256_or_si256(_mm256_cmpeq_epi8(low_, x), _mm256_cmpeq_epi8(low_, y)),
                         _mm256_or_si256(_mm256_cmpeq_epi8(high_, x), _mm256_cmpeq_epi8(high_, y)));
    }

    // Loaded again one byte back: two compares cost less than a shift
    // across the window.
    EOLFIX_AVX2 static std::uint64_t after(const avx2_window& /*window*/, const unsigned char* at, unsigned char c) {
        const __m256i x = _mm256_set1_epi8(static_cast<char>(c));
        return avx2_bits(_mm256_cmpeq_epi8(avx2_load(at - 1), x), _mm256_cmpeq_epi8(avx2_load(at + 31), x));
    }

    EOLFIX_AVX2 bool has_rule_byte() const {
        // The smaller of two bytes is from BEL up (and so, signed, below
        // 0x80) when both are. Asked this way round, the compare stays one
        // instruction.
        const __m256i sub = _mm256_set1_epi8(SUB);
        const __m256i from_bel = _mm256_cmpgt_epi8(_mm256_min_epi8(low_, high_), _mm256_set1_epi8(0x07 - 1));
        const __m256i subs = _mm256_or_si256(_mm256_cmpeq_epi8(low_, sub), _mm256_cmpeq_epi8(high_, sub));
        return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(subs, from_bel))) != 0xFFFFFFFFU;
    }

    EOLFIX_AVX2 std::uint64_t rule_bytes() const { return avx2_bits(avx2_rule_bytes(low_), avx2_rule_bytes(high_)); }

    template <class Form>
    EOLFIX_AVX2 void store(unsigned char* to) const {
        store_half(to, avx2_replaced<Form>(low_));
        store_half(to + 32, avx2_replaced<Form>(high_));
    }

    template <class Form>
    EOLFIX_AVX2 static void copy(unsigned char* to, const unsigned char* from) {
        avx2_window(from).store<Form>(to);
    }

    EOLFIX_AVX2 static std::size_t count(std::uint64_t mask) { return _mm_popcnt_u64(mask); }
    EOLFIX_AVX2 static std::size_t lowest_or_width(std::uint64_t mask) { return _tzcnt_u64(mask); }

    // Stores the window (at) with bytes left out: from each bound of places
    // on, the output takes its bytes one more byte further on.
    template <class Form, int Levels>
    EOLFIX_AVX2 void store_leaving_out(unsigned char* to, const unsigned char* at, const edit_places& places) const {
        const avx2_bounds bounds(places);
        store_half(to, avx2_replaced<Form>(avx2_shifted<Levels>(low_, at, 1, bounds, avx2_places(0))));
        store_half(to + 32, avx2_replaced<Form>(avx2_shifted<Levels>(high_, at + 32, 1, bounds, avx2_places(32))));
    }

    // Stores the first 64 bytes of the window (at) with two CRs put in: from
    // bounds one and two on, the output takes its bytes one more byte back,
    // and the bytes just before them are the CRs.
    template <class Form>
    EOLFIX_AVX2 void store_with_crs(unsigned char* to, const unsigned char* at, const edit_places& places) const {
        const avx2_bounds bounds(places);
        store_half(to, avx2_with_crs(avx2_shifted<2>(low_, at, -1, bounds, avx2_places(0)), bounds, avx2_places(0)));
        store_half(to + 32, avx2_with_crs(avx2_shifted<2>(high_, at + 32, -1, bounds, avx2_places(32)), bounds,
                                          avx2_places(32)));
    }

private:
    EOLFIX_AVX2 static void store_half(unsigned char* to, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    }

    __m256i low_;
    __m256i high_;
};

#endif  // EOLFIX_X86_SCANS

// --- the run of lines ------------------------------------------------------------

// Copies window after window, each written out whole with its line ends as
// the mode wants them. Bytes written past the end of the line being copied
// are overwritten by what follows, or lie beyond output.length: only what is
// counted in is handed on. Where the run stops, it goes back to the start of
// the line it was in; that line has no line end in it yet, so it went out
// byte for byte.
template <class Window, class Form>
class line_run {
public:
    EOLFIX_ALWAYS_INLINE line_run(line_reader& reader, text_output& output)
        : reader_(reader),
          output_(output),
          from_(reader.block),
          at_(reader.next),
          copied_(at_),
          out_(output.block + output.length),
          // As if the window before had ended with a line end: the line
          // starts at reader.next. (A size_t wraps, and wraps back.)
          last_ends_at_(at_ - WINDOW),
          last_ends_(std::uint64_t{1} << (WINDOW - 1)) {}

    EOLFIX_ALWAYS_INLINE void run() {
        // A copy reads up to a window beyond the window looked at, and stays
        // in the block: the bytes beyond reader.end are there, only unused.
        const std::size_t readable = reader_.end < READ_BLOCK_SIZE - WINDOW ? reader_.end : READ_BLOCK_SIZE - WINDOW;
        std::size_t windows = readable > at_ ? (readable - at_) / WINDOW : 0;
        // A window gives at most two bytes for each of its own, and a copy
        // writes up to a window beyond that: the lines of a window that
        // starts here all start before the block is full, and nothing goes
        // beyond the room behind it.
        unsigned char* const last_out = output_.block + (WRITE_BLOCK_SIZE - 2 * WINDOW - 1);
        // The copies look up to two bytes before the window, which at the
        // start of the block are not there: a window there takes care.
        if (at_ < 2 && windows > 0 && out_ <= last_out) {
            --windows;
            const Window window(from_ + at_);
            windows = copy_window_with_care(window, line_ends(window)) ? windows : 0;
        }
        while (windows > 0 && out_ <= last_out) {
            std::size_t sure = static_cast<std::size_t>(last_out - out_) / (2 * WINDOW) + 1;
            sure = sure < windows ? sure : windows;
            windows -= sure;
            for (; sure > 0; --sure) {
                if (!copy_window()) {
                    windows = 0;
                    break;
                }
            }
        }
        const std::size_t line_start = line_start_now();
        reader_.next = line_start;
        reader_.line_number += lines_;
        output_.length = static_cast<std::size_t>(out_ - output_.block) - (copied_ - line_start);
    }

private:
    EOLFIX_ALWAYS_INLINE std::size_t line_start_now() const { return last_ends_at_ + past_highest_bit(last_ends_); }

    EOLFIX_ALWAYS_INLINE static std::uint64_t line_ends(const Window& window) {
        return Form::cr_ends_line ? window.equal_either(LF, CR) : window.equal(LF);
    }

    // False when the run stops at the start of its line.
    EOLFIX_ALWAYS_INLINE bool copy_window() {
        const Window window(from_ + at_);
        const std::uint64_t ends = line_ends(window);
        if (__builtin_expect(static_cast<long>(window.has_rule_byte()), 0) != 0) {
            return copy_window_with_care(window, ends);
        }
        // Until this far from the last line end, no line of the window can
        // be too long.
        if (__builtin_expect(static_cast<long>(at_ - last_ends_at_ > LONGEST_TEXT + 2 - WINDOW), 0) != 0) {
            return copy_window_with_care(window, ends);
        }
        copy<false>(window, ends, at_ + WINDOW);
        at_ += WINDOW;
        return true;
    }

    bool copy_window_with_care(const Window& window, std::uint64_t ends) {
        const bool rule_byte = window.has_rule_byte();
        std::size_t stop = at_ + WINDOW;
        if (rule_byte) {
            // The lines before the first such byte are ordinary; the one
            // that holds it is read_chunk's.
            ends &= (std::uint64_t{1} << lowest_bit(window.rule_bytes())) - 1;
            if (ends == 0) {
                return false;
            }
            stop = at_ + past_highest_bit(ends);
        }
        // Only the first line end can be far from the last: the others are
        // in the same window. Without one, the line goes on past the window.
        const std::size_t first_end = ends != 0 ? at_ + lowest_bit(ends) : at_ + WINDOW;
        if (first_end - line_start_now() > LONGEST_TEXT) {
            return false;
        }
        copy<true>(window, ends, stop);
        at_ += WINDOW;
        return !rule_byte;
    }

    // Copies the window up to stop; ends are its line ends before stop. The
    // window may be at the start of the block only with care.
    template <bool Careful>
    EOLFIX_ALWAYS_INLINE void copy(const Window& window, std::uint64_t ends, std::size_t stop) {
        if constexpr (!Form::edits_length) {
            window.template store<Form>(out_);
            out_ += stop - copied_;
            copied_ = stop;
        } else if (stop == at_ + WINDOW) {
            copy_edited<Careful>(window, edited_line_ends<Careful>(window, ends));
        } else {
            copy_edited_up_to(edited_line_ends<Careful>(window, ends), from_ + stop);
        }
        lines_ += static_cast<std::int64_t>(Window::count(ends));
        // Without a branch: a window holds no line end often enough, and
        // not regularly.
        const bool some = ends != 0;
        last_ends_at_ = some ? at_ : last_ends_at_;
        last_ends_ = some ? ends : last_ends_;
    }

    // The line ends of the window that the mode lengthens or shortens.
    template <bool Careful>
    EOLFIX_ALWAYS_INLINE std::uint64_t edited_line_ends(const Window& window, std::uint64_t ends) {
        // A byte's CR before it may be the last byte of the window before;
        // before the first window of a run is the line end of the line
        // before it, and at the start of the block nothing.
        std::uint64_t after_cr = 0;
        if (!Form::cr_ends_line) {
            after_cr = !Careful || at_ != 0 ? Window::after(window, from_ + at_, CR) : window.equal(CR) << 1;
        }
        if (Form::edit == end_edit::insert_cr) {
            return ends & ~after_cr;
        }
        std::uint64_t edited = ends & after_cr;
        if (Form::edit == end_edit::drop_cr) {
            // A CR LF pair split by the start of the window: the CR went out
            // last, and the line end takes its place.
            out_ -= edited & 1;
            edited &= ~std::uint64_t{1};
        }
        return edited;
    }

    // Copies the whole window, editing the line ends in edited.
    template <bool Careful>
    EOLFIX_ALWAYS_INLINE void copy_edited(const Window& window, std::uint64_t edited) {
        const std::size_t stop = at_ + WINDOW;
        if constexpr (Window::edits_in_registers && !(Form::edit == end_edit::insert_cr && Form::replaces)) {
            // With lines of 0 to 100 bytes, nineteen windows in twenty have
            // at most two line ends to edit. A third in the same registers
            // costs every window more than the branch to it costs the few.
            const std::uint64_t second = edited & (edited - 1);
            const std::uint64_t third = second & (second - 1);
            const bool few = third == 0 && (!Careful || Form::edit != end_edit::insert_cr || at_ >= 2);
            if (__builtin_expect(static_cast<long>(few), 1) != 0) {
                write_edited(window, edited, second);
                copied_ = stop;
                return;
            }
            if (Form::edit != end_edit::insert_cr && (third & (third - 1)) == 0) {
                write_three_left_out(window, edited);
                copied_ = stop;
                return;
            }
        }
        // Each step copies up to the next line end to edit or, when there
        // is none, to the end of the window, and then changes nothing: three
        // steps do most windows whole without a branch on how many line ends
        // they hold, which is what a processor guesses worst.
        edit(edited);
        edit(edited);
        edit(edited);
        while (copied_ != stop) {
            edit(edited);
        }
    }

    // For at most two line ends to edit, first and second.
    EOLFIX_ALWAYS_INLINE void write_edited(const Window& window, std::uint64_t first, std::uint64_t second) {
        const unsigned char* const at = from_ + at_;
        const std::size_t count = Window::count(first);
        if (Form::edit == end_edit::insert_cr) {
            // The CRs go in at the first line end and one after the second.
            window.template store_with_crs<Form>(
                out_, at, {Window::lowest_or_width(first) + 1, Window::lowest_or_width(second) + 2, 2 * WINDOW});
            // The one or two bytes beyond the window's 64: its last byte or
            // two, or the second CR and the last byte.
            const bool second_at_end = (second >> (WINDOW - 1)) != 0;
            out_[WINDOW] = count == 1 ? at[WINDOW - 1] : second_at_end ? CR : at[WINDOW - 2];
            out_[WINDOW + 1] = at[WINDOW - 1];
            out_ += WINDOW + count;
            return;
        }
        // The bytes left out: for the Unix row the CRs before the line ends,
        // for crend the line ends. From the first on, the output is one byte
        // behind the source, from the second on (less the first) two.
        const std::uint64_t left_out = Form::edit == end_edit::drop_cr ? first >> 1 : first;
        const std::uint64_t second_left_out = Form::edit == end_edit::drop_cr ? second >> 1 : second;
        window.template store_leaving_out<Form, 2>(
            out_, at, {Window::lowest_or_width(left_out), Window::lowest_or_width(second_left_out >> 1), 2 * WINDOW});
        out_ += WINDOW - count;
    }

    // As write_edited, for three bytes to leave out.
    void write_three_left_out(const Window& window, std::uint64_t edited) {
        const std::uint64_t left_out = Form::edit == end_edit::drop_cr ? edited >> 1 : edited;
        const std::uint64_t second = left_out & (left_out - 1);
        const std::uint64_t third = second & (second - 1);
        window.template store_leaving_out<Form, 3>(out_, from_ + at_,
                                                   {Window::lowest_or_width(left_out),
                                                    Window::lowest_or_width(second >> 1),
                                                    Window::lowest_or_width(third >> 2)});
        out_ += WINDOW - 3;
    }

    // Copies up to the lowest line end of edited, edits it, and takes it out
    // of edited; without one, copies to the end of the window.
    EOLFIX_ALWAYS_INLINE void edit(std::uint64_t& edited) {
        const std::size_t one = edited != 0 ? 1 : 0;
        const std::size_t end = at_ + Window::lowest_or_width(edited);
        Window::template copy<Form>(out_, from_ + copied_);
        out_ += end - copied_;
        if (Form::edit == end_edit::insert_cr) {
            *out_ = CR;
            out_ += one;
            copied_ = end;
        } else if (Form::edit == end_edit::drop_cr) {
            out_ -= one;
            copied_ = end;
        } else {
            copied_ = end + one;
        }
        edited &= edited - 1;
    }

    // As copy_edited, for a window that the run leaves at stop.
    void copy_edited_up_to(std::uint64_t edited, const unsigned char* stop) {
        while (edited != 0) {
            edit(edited);
        }
        Window::template copy<Form>(out_, from_ + copied_);
        out_ += stop - (from_ + copied_);
        copied_ = static_cast<std::size_t>(stop - from_);
    }

    line_reader& reader_;
    text_output& output_;
    const unsigned char* const from_;
    std::size_t at_;      // the window being looked at
    std::size_t copied_;  // the bytes before it are copied, up to out_
    unsigned char* out_;
    // The line being copied starts after the last line end of the last
    // window that had one.
    std::size_t last_ends_at_;
    std::uint64_t last_ends_;
    std::int64_t lines_ = 0;
};

using run_function = void (*)(line_reader&, text_output&);

template <template <class> class Path>
run_function run_for(const run_options& options) {
    if (options.add_cr) {
        return options.cr_is_newline ? &Path<line_form<end_edit::insert_cr, true>>::run
                                     : &Path<line_form<end_edit::insert_cr, false>>::run;
    }
    if (options.end_with_cr) {
        return options.cr_is_newline ? &Path<line_form<end_edit::drop_line_end, true>>::run
                                     : &Path<line_form<end_edit::drop_line_end, false>>::run;
    }
    return options.cr_is_newline ? &Path<line_form<end_edit::drop_cr, true>>::run
                                 : &Path<line_form<end_edit::drop_cr, false>>::run;
}

template <class Form>
struct portable_path {
    __attribute__((flatten)) static void run(line_reader& reader, text_output& output) {
        line_run<portable_window, Form>(reader, output).run();
    }
};

#if EOLFIX_X86_SCANS
template <class Form>
struct sse2_path {
    __attribute__((flatten)) static void run(line_reader& reader, text_output& output) {
        line_run<sse2_window, Form>(reader, output).run();
    }
};

template <class Form>
struct avx2_path {
    EOLFIX_AVX2 __attribute__((flatten)) static void run(line_reader& reader, text_output& output) {
        line_run<avx2_window, Form>(reader, output).run();
    }
};
#endif

bool have_avx2() {
#if EOLFIX_X86_SCANS
    // Every processor with AVX2 has these too; a virtual machine might
    // still hide one.
    return static_cast<bool>(__builtin_cpu_supports("avx2")) && static_cast<bool>(__builtin_cpu_supports("bmi")) &&
           static_cast<bool>(__builtin_cpu_supports("popcnt"));
#else
    return false;
#endif
}

}  // namespace

scan_path fastest_scan_path() {
    if (have_avx2()) {
        return scan_path::avx2;
    }
    return EOLFIX_X86_SCANS ? scan_path::sse2 : scan_path::portable;
}

bool scan_path_available(scan_path path) {
    return path == scan_path::portable || (path == scan_path::sse2 && EOLFIX_X86_SCANS) ||
           (path == scan_path::avx2 && have_avx2());
}

const char* scan_path_name(scan_path path) {
    switch (path) {
    case scan_path::portable:
        return "portable";
    case scan_path::sse2:
        return "sse2";
    case scan_path::avx2:
        return "avx2";
    }
    return "unknown";
}

void translate_line_run(line_reader& reader, text_output& output, const run_options& options) {
    switch (reader.scan) {
#if EOLFIX_X86_SCANS
    case scan_path::avx2:
        run_for<avx2_path>(options)(reader, output);
        return;
    case scan_path::sse2:
        run_for<sse2_path>(options)(reader, output);
        return;
#else
    case scan_path::avx2:
    case scan_path::sse2:
#endif
    case scan_path::portable:
        run_for<portable_path>(options)(reader, output);
        return;
    }
}
