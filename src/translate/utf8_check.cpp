#include "translate/utf8_check.h"

#include <cstdint>
#include <cstring>

namespace {

// Where the ASCII from at on ends, eight bytes at a time while it lasts:
// most text is ASCII.
std::size_t after_ascii(const unsigned char* bytes, std::size_t at, std::size_t count) {
    while (at + 8 <= count) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, sizeof word);
        if ((word & 0x8080808080808080U) != 0) {
            break;
        }
        at += 8;
    }
    return at;
}

}  // namespace

bool utf8_check::begin_character(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) {
        left_ = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        left_ = 2;
        lowest_ = c == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        highest_ = c == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        left_ = 3;
        lowest_ = c == 0xF0 ? 0x90 : 0x80;   // no overlong form
        highest_ = c == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    } else {
        return false;
    }
    return true;
}

bool utf8_check::take(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (well_formed_ && i < count) {
        if (left_ == 0) {
            i = after_ascii(bytes, i, count);
            if (i == count) {
                break;
            }
        }
        const unsigned char c = bytes[i++];
        if (left_ > 0) {
            well_formed_ = c >= lowest_ && c <= highest_;
            --left_;
            lowest_ = 0x80;
            highest_ = 0xBF;
        } else if (c >= 0x80) {
            well_formed_ = begin_character(c);
        }
    }
    return well_formed_;
}
