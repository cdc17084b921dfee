#pragma once

#include <cstddef>

// Whether a text is well-formed UTF-8 (ASCII is), fed in pieces in order:
// a character may be split between two of them. No overlong forms, no
// surrogates, nothing beyond U+10FFFF.
class utf8_check {
public:
    // False once the bytes so far cannot begin UTF-8 text.
    bool take(const unsigned char* bytes, std::size_t count);
    // After the last piece: no character left half.
    bool complete() const { return well_formed_ && left_ == 0; }

private:
    // A lead byte: false when none can begin a character.
    bool begin_character(unsigned char c);

    bool well_formed_ = true;
    unsigned left_ = 0;  // continuation bytes still to come
    // What the next continuation byte may be: narrower than 0x80 to 0xBF
    // right after a lead byte that rules out some of them.
    unsigned char lowest_ = 0x80;
    unsigned char highest_ = 0xBF;
};
