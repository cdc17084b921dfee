// The portable scan path: 64-bit words, on any processor. Its code is in
// eolfix::scan::portable, inside an anonymous namespace, as each path's is
// in its own (see avx2.cpp for why): the object file exports its table
// alone.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "translate/scan/path_table.h"
#include "translate/scan/scan_table.h"

namespace eolfix::scan::portable {
namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t LOWS = ONES * 0x7F;
constexpr std::uint64_t HIGHS = ONES * 0x80;

// Byte i of the source in bits 8i to 8i + 7, whatever the byte order, so
// that the masks have the first byte in bit 0.
std::uint64_t load_word(const unsigned char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

void store_word(unsigned char* at, std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    std::memcpy(at, &word, sizeof word);
}

// Bit 7 of every byte of word that is zero, and of no other: no carry
// crosses from one byte into the next.
std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & LOWS) + LOWS) | word) & HIGHS; }

std::uint64_t bytes_equal(std::uint64_t word, unsigned char c) { return zero_bytes(word ^ (ONES * c)); }

// Bit 7 set in the bytes whose low seven bits are from BEL up, clear in the
// others.
std::uint64_t low_bits_from_bel(std::uint64_t word) { return (word & LOWS) + ONES * (0x80 - 0x07); }

// Bit 7 of the special bytes: below BEL, with bit 7 set (unless that is
// text), or SUB. A byte is below BEL when bit 7 is clear in it and in its
// low bits from BEL up.
template <bool EightBitText>
std::uint64_t special_bytes_in(std::uint64_t word) {
    const std::uint64_t below_bel_or_high =
        EightBitText ? ~(word | low_bits_from_bel(word)) : word | ~low_bits_from_bel(word);
    return (below_bel_or_high & HIGHS) | bytes_equal(word, SUB);
}

// Bit 7 of the bytes that are dropped.
std::uint64_t dropped_bytes_in(std::uint64_t word, bool strip_parity) {
    return strip_parity ? ~low_bits_from_bel(word) & HIGHS : zero_bytes(word);
}

// The bit 7 of each byte gathered into bits 0 to 7.
std::uint64_t byte_bits(std::uint64_t highs) { return ((highs >> 7) * 0x0102040810204080ULL) >> 56; }

template <class Mode>
std::uint64_t with_line_ends_replaced(std::uint64_t word) {
    // CR and LF lie three apart, and no byte borrows or carries.
    const std::uint64_t threes = (bytes_equal(word, Mode::replaced_line_end) >> 7) * 3;
    return Mode::line_end == LF ? word - threes : word + threes;
}

class window : public masks_by_hand<window> {
public:
    static constexpr std::size_t words = WINDOW / 8;
    static constexpr bool edits_in_registers = false;
    static constexpr std::size_t text_unit = 8;

    explicit window(const unsigned char* at) {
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

    // All words at once: a branch for each would cost more.
    template <bool EightBitText>
    bool has_special_byte() const {
        return std::accumulate(word_, word_ + words, std::uint64_t{0}, [](std::uint64_t any, std::uint64_t word) {
                   return any | special_bytes_in<EightBitText>(word);
               }) != 0;
    }

    template <bool EightBitText>
    std::uint64_t special_bytes() const {
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < words; ++i) {
            mask |= byte_bits(special_bytes_in<EightBitText>(word_[i])) << (8 * i);
        }
        return mask;
    }

    template <class Mode>
    void store(unsigned char* to) const {
        for (std::size_t i = 0; i < words; ++i) {
            store_word(to + 8 * i, Mode::replaces_line_ends ? with_line_ends_replaced<Mode>(word_[i]) : word_[i]);
        }
    }

    template <class Mode>
    static void copy(unsigned char* to, const unsigned char* from) {
        if (Mode::replaces_line_ends) {
            window(from).store<Mode>(to);
        } else {
            std::memcpy(to, from, WINDOW);
        }
    }

    template <bool EightBitText>
    static text_copied copy_text_units(const unsigned char* from, std::size_t count, unsigned char* to,
                                       bool cr_ends_line) {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const std::uint64_t word = load_word(from + i);
            store_word(to + i, word);
            const std::uint64_t stops = special_bytes_in<EightBitText>(word) | bytes_equal(word, LF) |
                                        (cr_ends_line ? bytes_equal(word, CR) : 0);
            if (stops != 0) {
                return {i + lowest_bit(stops) / 8, true};
            }
        }
        return {i, false};
    }

    static bool all_dropped(const unsigned char* at, bool strip_parity) {
        return dropped_bytes_in(load_word(at), strip_parity) == HIGHS;
    }

private:
    std::uint64_t word_[words];
};

constexpr scan_table table = make_scan_table<window>();

}  // namespace
}  // namespace eolfix::scan::portable

const scan_table* const portable_scan = &eolfix::scan::portable::table;
