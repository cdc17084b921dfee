#include "translate/line_end_counts.h"

#include <cstring>

#include "translate/line_reader.h"

namespace {

constexpr unsigned char BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};

}  // namespace

void count_line_ends(line_end_counts& counts, const unsigned char* bytes, std::size_t count) {
    // The mark is known once its three bytes are in: they may come in more
    // than one block.
    for (std::size_t i = 0; counts.bytes + i < sizeof BYTE_ORDER_MARK && i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(counts.bytes) + i;
        counts.byte_order_mark = (at == 0 || counts.byte_order_mark) && bytes[i] == BYTE_ORDER_MARK[at];
    }
    const unsigned char* const end = bytes + count;
    // Each byte is looked at once: the next LF and the next CR are found
    // ahead, and each found again only once it has been counted.
    const auto find = [end](const unsigned char* from, unsigned char c) {
        const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return found != nullptr ? static_cast<const unsigned char*>(found) : end;
    };
    const unsigned char* at = bytes;
    const unsigned char* next_lf = find(at, LF);
    const unsigned char* next_cr = find(at, CR);
    for (;;) {
        const unsigned char* const next = next_lf < next_cr ? next_lf : next_cr;
        if (next == end) {
            break;
        }
        // A CR followed by anything but an LF is a lone one.
        if (counts.last_was_cr && next != at) {
            ++counts.cr;
            counts.last_was_cr = false;
        }
        if (*next == LF) {
            ++(counts.last_was_cr ? counts.crlf : counts.lf);
            counts.last_was_cr = false;
            at = next + 1;
            next_lf = find(at, LF);
        } else {
            counts.cr += counts.last_was_cr ? 1 : 0;
            counts.last_was_cr = true;
            at = next + 1;
            next_cr = find(at, CR);
        }
    }
    if (counts.last_was_cr && at != end) {
        ++counts.cr;
        counts.last_was_cr = false;
    }
    counts.bytes += count;
}

void finish_counting(line_end_counts& counts) {
    // A text shorter than the mark holds only a beginning of it.
    if (counts.bytes < sizeof BYTE_ORDER_MARK) {
        counts.byte_order_mark = false;
    }
    if (counts.last_was_cr) {
        ++counts.cr;
        counts.last_was_cr = false;
    }
}
