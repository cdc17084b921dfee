#include "translate/utf16_text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint16_t UNIT_LF = LF;
constexpr std::uint16_t UNIT_CR = CR;
constexpr std::uint16_t UNIT_SUB = SUB;
constexpr std::uint16_t BYTE_ORDER_MARK = 0xFEFF;

// The most bytes one code unit read may put out: a CR that waited, then a
// CR LF line end (or a surrogate pair's two units).
constexpr std::size_t MOST_PER_UNIT = 6;

constexpr bool is_high_surrogate(std::uint16_t u) { return (u & 0xFC00) == 0xD800; }
constexpr bool is_low_surrogate(std::uint16_t u) { return (u & 0xFC00) == 0xDC00; }

// A unit that needs a look of its own: a control character (the line ends
// and every unit that refuses the text are among them) or half of a
// surrogate pair. Every other is copied as it is.
constexpr bool is_special(std::uint16_t u) { return u < 0x20 || (u & 0xF800) == 0xD800; }

template <unit_order Order>
std::uint16_t unit_at(const unsigned char* p) {
    return Order == unit_order::little_endian ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                                              : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

template <unit_order Order>
void put_unit(unsigned char* p, std::uint16_t u) {
    const auto low = static_cast<unsigned char>(u & 0xFF);
    const auto high = static_cast<unsigned char>(u >> 8);
    p[0] = Order == unit_order::little_endian ? low : high;
    p[1] = Order == unit_order::little_endian ? high : low;
}

// How many of the count units at from come before the first special one.
template <unit_order Order>
std::size_t ordinary_units(const unsigned char* from, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i controls_end = _mm_set1_epi16(0x1F);
    const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const auto specials = [&](__m128i v) {
        if (Order == unit_order::big_endian) {
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        }
        // Saturated, a unit below 0x20 gives 0.
        const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(v, controls_end), _mm_setzero_si128());
        const __m128i half = _mm_cmpeq_epi16(_mm_and_si128(v, surrogate_bits), surrogate);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, half)));
    };
    for (; i + 16 <= count; i += 16) {
        const unsigned first = specials(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i)));
        const unsigned second = specials(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i + 16)));
        const unsigned both = first | second << 16;
        if (both != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(both)) / 2;
        }
    }
#endif
    while (i < count && !is_special(unit_at<Order>(from + 2 * i))) {
        ++i;
    }
    return i;
}

template <unit_order Order>
class unit_translation {
public:
    unit_translation(line_reader& reader, text_output& output, const run_options& options)
        : reader_(reader), output_(output), options_(options), line_start_(output_position(output)) {}

    or_failure<chunk_end> run() {
        // The mark goes out with the first line: not when that is refused.
        put(BYTE_ORDER_MARK);
        reader_.next = 2;
        reader_.line_number = 1;
        for (;;) {
            if (std::optional<io_failure> failure = make_room(output_)) {
                return *failure;
            }
            if (reader_.next == reader_.end && !refill(reader_)) {
                return finish();
            }
            if (!translate_block()) {
                return chunk_end::binary_byte;
            }
        }
    }

private:
    // The units of the reader's block, until it is used up or the output's
    // block is full. False when one refuses the text.
    bool translate_block() {
        const unsigned char* const block = reader_.block;
        if (odd_byte_held_) {
            // A unit split between two reads.
            const unsigned char second = block[reader_.next++];
            odd_byte_held_ = false;
            const unsigned char pair[2] = {odd_byte_, second};
            if (!take(unit_at<Order>(pair))) {
                return false;
            }
        }
        while (output_.length < WRITE_BLOCK_SIZE) {
            const std::size_t units = (reader_.end - reader_.next) / 2;
            if (units == 0) {
                if (reader_.next < reader_.end) {
                    odd_byte_ = block[reader_.next++];
                    odd_byte_held_ = true;
                }
                return true;
            }
            const std::size_t room = (sizeof output_.block - output_.length - MOST_PER_UNIT) / 2;
            const std::size_t count = units < room ? units : room;
            const unsigned char* const from = block + reader_.next;
            const std::size_t ordinary = ordinary_units<Order>(from, count);
            if (ordinary > 0) {
                if (high_ != 0) {
                    return refuse(high_);
                }
                settle();
                std::memcpy(output_.block + output_.length, from, 2 * ordinary);
                output_.length += 2 * ordinary;
                reader_.next += 2 * ordinary;
                line_open_ = true;
            }
            if (ordinary < count) {
                reader_.next += 2;
                if (!take(unit_at<Order>(from + 2 * ordinary))) {
                    return false;
                }
            }
        }
        return true;
    }

    or_failure<chunk_end> finish() {
        if (reader_.read_error != 0) {
            return io_failure{io_failure::file::source, reader_.read_error};
        }
        if (high_ != 0) {
            refuse(high_);
            return chunk_end::binary_byte;
        }
        if (odd_byte_held_) {
            refuse(odd_byte_);
            return chunk_end::binary_byte;
        }
        if (cr_waits_) {
            // As if an LF stood at the end: the CR and it are one line end.
            cr_waits_ = false;
            if (options_.end_last_line) {
                put_line_end();
            } else {
                put(UNIT_CR);
            }
        } else if (options_.end_last_line && line_open_) {
            put_line_end();
        }
        return chunk_end::end_of_input;
    }

    void put(std::uint16_t u) {
        put_unit<Order>(output_.block + output_.length, u);
        output_.length += 2;
    }

    void put_line_end() {
        if (options_.add_cr || options_.end_with_cr) {
            put(UNIT_CR);
        }
        if (!options_.end_with_cr) {
            put(UNIT_LF);
        }
    }

    // A line end read: the mode's written.
    void end_line() {
        put_line_end();
        ++reader_.line_number;
        line_open_ = false;
        line_start_ = output_position(output_);
    }

    // Before a unit of text: a CR that waited for an LF is text too, and an
    // LF no longer follows the CR that ended the line before (-a).
    void settle() {
        if (cr_waits_) {
            put(UNIT_CR);
            cr_waits_ = false;
        }
        after_cr_ = false;
    }

    // The lines before the one refused go out, as from the reader of bytes:
    // that one does not, as far as it is still in the block.
    bool refuse(unsigned what) {
        reader_.refused_byte = what;
        if (line_start_ >= output_.written) {
            output_.length = static_cast<std::size_t>(line_start_ - output_.written);
        }
        return false;
    }

    bool take(std::uint16_t u) {
        if (high_ != 0) {
            if (!is_low_surrogate(u)) {
                return refuse(high_);
            }
            // Out only with its low half: a block flushed between the two
            // would have sent a surrogate that then refused the text.
            put(high_);
            put(u);
            high_ = 0;
            return true;
        }
        if (is_low_surrogate(u)) {
            return refuse(u);
        }
        if (u == UNIT_LF) {
            if (after_cr_) {
                after_cr_ = false;  // the rest of a CR LF whose CR ended the line
                return true;
            }
            cr_waits_ = false;  // a CR LF: one line end
            end_line();
            return true;
        }
        if (u == UNIT_CR) {
            if (options_.any_line_end || options_.cr_is_newline) {
                after_cr_ = options_.any_line_end;
                end_line();
                return true;
            }
            // Text, unless an LF comes next.
            settle();
            cr_waits_ = true;
            line_open_ = true;
            return true;
        }
        if (u < 0x07 || u == UNIT_SUB) {
            return refuse(u);
        }
        settle();
        line_open_ = true;
        if (is_high_surrogate(u)) {
            high_ = u;
            return true;
        }
        put(u);
        return true;
    }

    line_reader& reader_;
    text_output& output_;
    const run_options& options_;
    std::int64_t line_start_;     // where the line being read begins in the output
    std::uint16_t high_ = 0;      // a high surrogate that waits for its low one
    bool cr_waits_ = false;       // a CR of text, unless an LF comes next
    bool after_cr_ = false;       // -a: a CR ended the line, and an LF next is its pair's
    bool line_open_ = false;      // a unit of text since the last line end
    bool odd_byte_held_ = false;  // the read ended inside a unit
    unsigned char odd_byte_ = 0;
};

}  // namespace

or_failure<chunk_end> translate_utf16(line_reader& reader, text_output& output, const run_options& options,
                                      unit_order order) {
    if (order == unit_order::little_endian) {
        return unit_translation<unit_order::little_endian>(reader, output, options).run();
    }
    return unit_translation<unit_order::big_endian>(reader, output, options).run();
}

std::size_t ordinary_units(const unsigned char* from, std::size_t count, unit_order order) {
    return order == unit_order::little_endian ? ordinary_units<unit_order::little_endian>(from, count)
                                              : ordinary_units<unit_order::big_endian>(from, count);
}
