#include "translate/line_runs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The most bytes a line may hold before its line end (see CHUNK_LIMIT).
constexpr std::size_t LONGEST_TEXT = CHUNK_LIMIT - 2;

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
    // Whether the bytes that end lines change as they are copied.
    static constexpr bool replaces = CrEndsLine || line_end != LF;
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
    std::uint64_t ends = bytes_equal(word, LF);
    if (Form::cr_ends_line) {
        ends |= bytes_equal(word, CR);
    }
    const std::uint64_t whole_bytes = (ends >> 7) * 0xFF;
    return (word & ~whole_bytes) | (ONES * Form::line_end & whole_bytes);
}

class portable_window {
public:
    static constexpr std::size_t words = WINDOW / 8;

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

    bool has_rule_byte() const {
        std::uint64_t any = 0;
        for (const std::uint64_t word : word_) {
            any |= rule_bytes_in(word);
        }
        return any != 0;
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

    static constexpr bool edits_in_registers = false;
    template <class Form>
    void store_leaving_out(unsigned char* /*to*/, const unsigned char* /*at*/, std::size_t /*one_on*/,
                           std::size_t /*two_on*/) const {}
    template <class Form>
    void store_with_crs(unsigned char* /*to*/, const unsigned char* /*at*/, std::size_t /*first*/,
                        std::size_t /*second*/) const {}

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
    __m128i ends = _mm_cmpeq_epi8(v, _mm_set1_epi8(LF));
    if (Form::cr_ends_line) {
        ends = _mm_or_si128(ends, _mm_cmpeq_epi8(v, _mm_set1_epi8(CR)));
    }
    return _mm_or_si128(_mm_and_si128(ends, _mm_set1_epi8(static_cast<char>(Form::line_end))),
                        _mm_andnot_si128(ends, v));
}

class sse2_window {
public:
    static constexpr std::size_t vectors = WINDOW / 16;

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

    // SSE2 has no byte blend: the steps are cheaper.
    static constexpr bool edits_in_registers = false;
    template <class Form>
    void store_leaving_out(unsigned char* /*to*/, const unsigned char* /*at*/, std::size_t /*one_on*/,
                           std::size_t /*two_on*/) const {}
    template <class Form>
    void store_with_crs(unsigned char* /*to*/, const unsigned char* /*at*/, std::size_t /*first*/,
                        std::size_t /*second*/) const {}

private:
    __m128i v_[vectors];
};

// --- AVX2: 32 bytes at a time --------------------------------------------------

EOLFIX_AVX2 inline std::uint64_t avx2_bits(__m256i low, __m256i high) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

EOLFIX_AVX2 inline __m256i avx2_rule_bytes(__m256i v) {
    return _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x07), v), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(SUB)));
}

template <class Form>
EOLFIX_AVX2 __m256i avx2_replaced(__m256i v) {
    __m256i ends = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(LF));
    if (Form::cr_ends_line) {
        ends = _mm256_or_si256(ends, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(CR)));
    }
    return _mm256_blendv_epi8(v, _mm256_set1_epi8(static_cast<char>(Form::line_end)), ends);
}

class avx2_window {
public:
    EOLFIX_AVX2 explicit avx2_window(const unsigned char* at)
        : low_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))),
          high_(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32))) {}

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

    EOLFIX_AVX2 bool has_rule_byte() const {
        const __m256i any = _mm256_or_si256(avx2_rule_bytes(low_), avx2_rule_bytes(high_));
        return _mm256_testz_si256(any, any) == 0;
    }

    EOLFIX_AVX2 std::uint64_t rule_bytes() const { return avx2_bits(avx2_rule_bytes(low_), avx2_rule_bytes(high_)); }

    template <class Form>
    EOLFIX_AVX2 void store(unsigned char* to) const {
        store<Form>(to, low_);
        store<Form>(to + 32, high_);
    }

    template <class Form>
    EOLFIX_AVX2 static void copy(unsigned char* to, const unsigned char* from) {
        avx2_window(from).store<Form>(to);
    }

    EOLFIX_AVX2 static std::size_t count(std::uint64_t mask) { return _mm_popcnt_u64(mask); }
    EOLFIX_AVX2 static std::size_t lowest_or_width(std::uint64_t mask) { return _tzcnt_u64(mask); }

    static constexpr bool edits_in_registers = true;

    // Stores the window with the output one byte further on in the source
    // from one_on and two from two_on.
    template <class Form>
    EOLFIX_AVX2 void store_leaving_out(unsigned char* to, const unsigned char* at, std::size_t one_on,
                                       std::size_t two_on) const {
        const __m256i one = _mm256_set1_epi8(static_cast<char>(one_on - 1));
        const __m256i two = _mm256_set1_epi8(static_cast<char>(two_on - 1));
        store<Form>(to, shifted_on(low_, at, one, two, places(0)));
        store<Form>(to + 32, shifted_on(high_, at + 32, one, two, places(32)));
    }

    // Stores the window, and up to two bytes after it, with CRs put in at
    // first and second.
    template <class Form>
    EOLFIX_AVX2 void store_with_crs(unsigned char* to, const unsigned char* at, std::size_t first,
                                    std::size_t second) const {
        const __m256i one = _mm256_set1_epi8(static_cast<char>(first));
        const __m256i two = _mm256_set1_epi8(static_cast<char>(second));
        store_with_crs<Form>(to, shifted_back(low_, at, one, two, places(0)), one, two, places(0));
        store_with_crs<Form>(to + 32, shifted_back(high_, at + 32, one, two, places(32)), one, two, places(32));
        store_with_crs<Form>(to + 64, shifted_back(load(at + 64), at + 64, one, two, places(64)), one, two, places(64));
    }

private:
    EOLFIX_AVX2 static __m256i load(const unsigned char* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }

    template <class Form>
    EOLFIX_AVX2 static void store(unsigned char* to, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), Form::replaces ? avx2_replaced<Form>(v) : v);
    }

    // v, the 32 bytes at at, with the bytes whose place is beyond one taken
    // from one byte on, beyond two from two on.
    EOLFIX_AVX2 static __m256i shifted_on(__m256i v, const unsigned char* at, __m256i one, __m256i two, __m256i place) {
        v = _mm256_blendv_epi8(v, load(at + 1), _mm256_cmpgt_epi8(place, one));
        return _mm256_blendv_epi8(v, load(at + 2), _mm256_cmpgt_epi8(place, two));
    }

    EOLFIX_AVX2 static __m256i shifted_back(__m256i v, const unsigned char* at, __m256i one, __m256i two,
                                            __m256i place) {
        v = _mm256_blendv_epi8(v, load(at - 1), _mm256_cmpgt_epi8(place, one));
        return _mm256_blendv_epi8(v, load(at - 2), _mm256_cmpgt_epi8(place, two));
    }

    template <class Form>
    EOLFIX_AVX2 static void store_with_crs(unsigned char* to, __m256i v, __m256i one, __m256i two, __m256i place) {
        if (Form::replaces) {
            v = avx2_replaced<Form>(v);
        }
        const __m256i crs = _mm256_or_si256(_mm256_cmpeq_epi8(place, one), _mm256_cmpeq_epi8(place, two));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_blendv_epi8(v, _mm256_set1_epi8(CR), crs));
    }

    // Each byte its place in the window, counted from start.
    EOLFIX_AVX2 static __m256i places(std::size_t start) {
        const __m256i first = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                               21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        return _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(start)));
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
          line_start_(at_),
          copied_(at_),
          out_(output.block + output.length) {}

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
        bool going = true;
        while (going && windows > 0 && out_ <= last_out) {
            std::size_t sure = static_cast<std::size_t>(last_out - out_) / (2 * WINDOW) + 1;
            sure = sure < windows ? sure : windows;
            windows -= sure;
            for (; going && sure > 0; --sure) {
                going = copy_window();
            }
        }
        reader_.next = line_start_;
        reader_.line_number += lines_;
        output_.length = static_cast<std::size_t>(out_ - output_.block) - (copied_ - line_start_);
    }

private:
    // False when the run stops at line_start_.
    EOLFIX_ALWAYS_INLINE bool copy_window() {
        const Window window(from_ + at_);
        const std::uint64_t ends = Form::cr_ends_line ? window.equal_either(LF, CR) : window.equal(LF);
        // A line that started this far back may be too long by the end of
        // this window.
        if (window.has_rule_byte() || at_ - line_start_ > LONGEST_TEXT - WINDOW) {
            return copy_window_with_care(window, ends);
        }
        copy(window, ends, at_ + WINDOW);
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
        if (first_end - line_start_ > LONGEST_TEXT) {
            return false;
        }
        copy(window, ends, stop);
        at_ += WINDOW;
        return !rule_byte;
    }

    // Copies the window up to stop; ends are its line ends before stop.
    EOLFIX_ALWAYS_INLINE void copy(const Window& window, std::uint64_t ends, std::size_t stop) {
        if constexpr (!Form::edits_length) {
            window.template store<Form>(out_);
            out_ += stop - copied_;
            copied_ = stop;
        } else if (stop == at_ + WINDOW) {
            copy_edited(window, edited_line_ends(window, ends));
        } else {
            copy_edited_up_to(edited_line_ends(window, ends), stop);
        }
        lines_ += static_cast<std::int64_t>(Window::count(ends));
        // Without a branch: a window holds no line end often enough, and
        // not regularly.
        const std::size_t moved = 0 - static_cast<std::size_t>(ends != 0);
        line_start_ ^= (line_start_ ^ (at_ + past_highest_bit(ends | 1))) & moved;
    }

    EOLFIX_ALWAYS_INLINE std::uint64_t edited_line_ends(const Window& window, std::uint64_t ends) {
        const std::uint64_t crs = Form::cr_ends_line ? 0 : window.equal(CR);
        // A line starts after a line end, never after a CR: the run starts
        // with none before it.
        const std::uint64_t after_cr = crs << 1 | cr_last_;
        cr_last_ = crs >> (WINDOW - 1);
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

    // Copies the rest of the window, editing the line ends in edited.
    EOLFIX_ALWAYS_INLINE void copy_edited(const Window& window, std::uint64_t edited) {
        const std::size_t stop = at_ + WINDOW;
        const std::uint64_t after_two = edited & (edited - 1) & ((edited & (edited - 1)) - 1);
        // The loads before the window are of the block.
        if (Window::edits_in_registers && after_two == 0 && (Form::edit != end_edit::insert_cr || at_ >= 2)) {
            write_edited(window, edited);
            copied_ = stop;
            return;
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

    // The window written in one go, for at most two line ends to edit: each
    // byte of the output is taken from the source zero, one or two places
    // on, or, for addcr, back.
    EOLFIX_ALWAYS_INLINE void write_edited(const Window& window, std::uint64_t edited) {
        const std::uint64_t second = edited & (edited - 1);
        if (Form::edit == end_edit::insert_cr) {
            // CRs go in at the first line end and one after the second.
            window.template store_with_crs<Form>(out_, from_ + at_, Window::lowest_or_width(edited),
                                                 Window::lowest_or_width(second) + 1);
            out_ += WINDOW + Window::count(edited);
            return;
        }
        // For the Unix row the bytes left out are the CRs before the line
        // ends, for crend the line ends. From the first on, the output is one
        // byte behind, from the second on (less the one before) two.
        const std::uint64_t left_out = Form::edit == end_edit::drop_cr ? edited >> 1 : edited;
        const std::uint64_t second_left_out = Form::edit == end_edit::drop_cr ? second >> 1 : second;
        window.template store_leaving_out<Form>(out_, from_ + at_, Window::lowest_or_width(left_out),
                                                Window::lowest_or_width(second_left_out >> 1));
        out_ += WINDOW - Window::count(edited);
    }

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
    void copy_edited_up_to(std::uint64_t edited, std::size_t stop) {
        while (edited != 0) {
            edit(edited);
        }
        Window::template copy<Form>(out_, from_ + copied_);
        out_ += stop - copied_;
        copied_ = stop;
    }

    line_reader& reader_;
    text_output& output_;
    const unsigned char* const from_;
    std::size_t at_;          // the window being looked at
    std::size_t line_start_;  // the line being copied
    std::size_t copied_;      // the bytes before it are copied, up to out_
    unsigned char* out_;
    std::uint64_t cr_last_ = 0;  // the last byte of the window before is CR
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
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("popcnt") != 0;
#else
    return false;
#endif
}

scan_path& path_in_use() {
    static scan_path path = fastest_scan_path();
    return path;
}

}  // namespace

scan_path fastest_scan_path() {
    if (have_avx2()) {
        return scan_path::avx2;
    }
    return EOLFIX_X86_SCANS ? scan_path::sse2 : scan_path::portable;
}

bool choose_scan_path(scan_path path) {
    const bool present = path == scan_path::portable || (path == scan_path::sse2 && EOLFIX_X86_SCANS) ||
                         (path == scan_path::avx2 && have_avx2());
    if (present) {
        path_in_use() = path;
    }
    return present;
}

scan_path chosen_scan_path() { return path_in_use(); }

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
    switch (path_in_use()) {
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
