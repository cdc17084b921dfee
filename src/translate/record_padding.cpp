#include "translate/record_padding.h"

#include <cstring>
#include <sys/types.h>

#include "translate/line_translator.h"

bool pad_to_record(std::FILE* output) {
    const off_t position = ftello(output);
    if (position < 0) {
        return false;
    }
    const std::size_t count = RECORD_SIZE - static_cast<std::size_t>(position % RECORD_SIZE);
    unsigned char padding[RECORD_SIZE];
    std::memset(padding, SUB, count);
    return std::fwrite(padding, 1, count, output) == count;
}
