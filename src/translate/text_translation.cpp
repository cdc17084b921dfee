#include <cstring>

#include "translate/chunk_loop.h"
#include "translate/utf16_text.h"

namespace {

constexpr unsigned char UTF8_MARK[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char UTF16LE_MARK[] = {0xFF, 0xFE};
constexpr unsigned char UTF16BE_MARK[] = {0xFE, 0xFF};

template <std::size_t N>
bool begins_with(const line_reader& reader, const unsigned char (&mark)[N]) {
    return reader.end >= N && std::memcmp(reader.block, mark, N) == 0;
}

template <std::size_t N>
void put(text_output& output, const unsigned char (&bytes)[N]) {
    std::memcpy(output.block + output.length, bytes, N);
    output.length += N;
}

// -e: as if an LF stood at the end of the text, after its last byte kept.
// That byte is still in the block when it is a CR of text: a chunk that
// ends the text holds it, and nothing is handed on after that chunk.
std::optional<io_failure> end_last_line(text_output& output, const run_options& options, std::int64_t text_start) {
    if (output_position(output) <= text_start) {
        return std::nullopt;  // no text (and no mark added): it stays empty
    }
    const bool in_block = output.length > 0;
    const unsigned char last = in_block ? output.block[output.length - 1] : output.last_handed_on;
    // A CR LF under crend is a CR.
    if (last == LF || (last == CR && options.end_with_cr)) {
        return std::nullopt;
    }
    if (last == CR && in_block && !options.add_cr) {
        output.block[output.length - 1] = LF;  // nocrs: the CR and the LF are one line end
        return std::nullopt;
    }
    if (std::optional<io_failure> failure = make_room(output)) {
        return failure;
    }
    if (last != CR && (options.add_cr || options.end_with_cr)) {
        output.block[output.length++] = CR;
    }
    if (!options.end_with_cr) {
        output.block[output.length++] = LF;
    }
    return std::nullopt;
}

or_failure<chunk_end> translate_marked_utf16(line_reader& reader, text_output& output, const run_options& options,
                                             unit_order order) {
    // Without -8 its bytes would be refused as binary, or under -s
    // stripped into 7-bit noise.
    if (!options.keep_eight_bit) {
        return chunk_end::byte_order_mark;
    }
    const bool little = order == unit_order::little_endian;
    output.padding[0] = little ? SUB : 0;
    output.padding[1] = little ? 0 : SUB;
    output.padding_size = 2;
    return translate_utf16(reader, output, options, order);
}

// A UTF-8 mark at the start as the options say: kept, removed or refusing
// the text (then false); --bom puts one where there is none.
bool begin_utf8(line_reader& reader, text_output& output, const run_options& options, bool marked) {
    if (marked) {
        if (!options.remove_bom && !options.ensure_bom && !options.keep_eight_bit) {
            return false;
        }
        if (!options.remove_bom) {
            put(output, UTF8_MARK);
        }
        reader.next = sizeof UTF8_MARK;
    } else if (options.ensure_bom && reader.end > 0) {
        // Taken back if no text follows: an empty text stays empty.
        put(output, UTF8_MARK);
    }
    return true;
}

// --bom under -8: the rest of what waits in the block checked, and the last
// character whole.
bool still_utf8(utf8_check* check, const text_output& output) {
    return check == nullptr ||
           (check->take(output.block + output.checked, output.length - output.checked) && check->complete());
}

}  // namespace

or_failure<chunk_end> translate_text(line_reader& reader, text_output& output, const run_options& options) {
    if (!read_beginning(reader, sizeof UTF8_MARK)) {
        return io_failure{io_failure::file::source, reader.read_error};
    }
    if (begins_with(reader, UTF16LE_MARK)) {
        return translate_marked_utf16(reader, output, options, unit_order::little_endian);
    }
    if (begins_with(reader, UTF16BE_MARK)) {
        return translate_marked_utf16(reader, output, options, unit_order::big_endian);
    }
    const bool marked = begins_with(reader, UTF8_MARK);
    const std::int64_t mark_start = output_position(output);
    if (!begin_utf8(reader, output, options, marked)) {
        return chunk_end::byte_order_mark;
    }
    const std::int64_t text_start = output_position(output);

    // Only under -8 can the text hold other than ASCII.
    utf8_check check;
    utf8_check* const checked = options.ensure_bom && options.keep_eight_bit ? &check : nullptr;
    output.checked = output.length;
    or_failure<chunk_end> ended = translate_lines(reader, output, options, checked);
    if (!ended.failed() && !is_refusal(ended.value()) && !still_utf8(checked, output)) {
        ended = chunk_end::not_utf8;
    }
    if (ended.failed()) {
        return ended;
    }
    if (ended.value() == chunk_end::not_utf8) {
        reader.line_number = 0;  // a property of the whole text, not of a line
    }
    // A mark goes out with the first line, and not with an empty text it
    // was added to.
    const bool no_line_out = output_position(output) == text_start && mark_start >= output.written;
    if (no_line_out && (is_refusal(ended.value()) || (options.ensure_bom && !marked))) {
        output.length = static_cast<std::size_t>(mark_start - output.written);
    }
    if (is_refusal(ended.value())) {
        return ended;
    }
    output.checked = output.length;
    if (options.end_last_line) {
        if (std::optional<io_failure> failure = end_last_line(output, options, text_start)) {
            return *failure;
        }
    }
    return ended;
}
