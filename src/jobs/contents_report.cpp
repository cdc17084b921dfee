#include "jobs/contents_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "replace/descriptor.h"
#include "replace/file_place.h"
#include "replace/source_file.h"
#include "translate/line_end_counts.h"

namespace {

// Reads fd from where it stands to its end, once, and counts all of it: the
// first block holds at least the three bytes a mark may take. Memory stays
// the block's, whatever the size. A short read that brings what was read to
// known_size (the status's, or -1) is taken for the end, with no read more
// to say so; what holds other than it says is read to its end.
std::optional<io_failure> count_all(int fd, line_end_counts& counts, off_t known_size) {
    unsigned char block[128 * 1024];
    std::size_t held = 0;
    bool first = true;
    off_t total = 0;
    for (;;) {
        const ssize_t got = read(fd, block + held, sizeof block - held);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure_on(io_failure::file::source);
        }
        const bool short_read = static_cast<std::size_t>(got) < sizeof block - held;
        held += static_cast<std::size_t>(got);
        total += got;
        const bool whole = got == 0 || (short_read && total == known_size);
        if (!whole && first && held < 3) {
            continue;
        }
        if (held > 0) {
            count_line_ends(counts, block, held);
        }
        first = false;
        held = 0;
        if (whole) {
            finish_counting(counts);
            return std::nullopt;
        }
    }
}

// What the rules take the text for: the first of these that fits.
const char* kind_of(const line_end_counts& counts) {
    if (counts.begins_with == line_end_counts::mark::utf16le && counts.utf16_text) {
        return "utf-16le";
    }
    if (counts.begins_with == line_end_counts::mark::utf16be && counts.utf16_text) {
        return "utf-16be";
    }
    const bool utf16 =
        counts.begins_with == line_end_counts::mark::utf16le || counts.begins_with == line_end_counts::mark::utf16be;
    const bool seven_bit_takes = counts.seven_bit_text && !counts.line_too_long;
    if (utf16 || (!seven_bit_takes && !counts.eight_bit_text)) {
        return "binary";
    }
    if (counts.holds_eight_bit) {
        return "8-bit";
    }
    return counts.line_too_long ? "long" : "text";
}

// What a failure says, and how the run goes on.
file_outcome failed(const char* name, const io_failure& failure, failure_stage stage, const reporter& say) {
    const verdict v = failure_verdict(name, failure, stage);
    say.say(v.message);
    return v.outcome;
}

file_outcome read_failure(const char* name, const io_failure& failure, const reporter& say) {
    return failed(name, failure, failure_stage::work, say);
}

// n in seven columns at the least, to the right, as printf's %7 sets it.
void append_count(std::string& line, std::uint64_t n) {
    char digits[20];
    std::size_t first = sizeof digits;
    do {
        digits[--first] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    const std::size_t width = sizeof digits - first;
    if (width < 7) {
        line.append(7 - width, ' ');
    }
    line.append(digits + first, width);
}

file_outcome describe_descriptor(int fd, const char* name, bool null_ended, const reporter& say,
                                 off_t known_size = -1) {
    line_end_counts counts;
    if (const std::optional<io_failure> failure = count_all(fd, counts, known_size)) {
        return read_failure(name, *failure, say);
    }
    const char* const last = !counts.has_text ? "-" : counts.ends_with_line_end ? "eol" : "noeol";
    // The line made whole first, and written at once: a file's line costs
    // no formatting of printf's.
    std::string line;
    line.reserve(48 + std::strlen(name));
    for (const std::uint64_t n : {counts.crlf, counts.lf, counts.cr}) {
        append_count(line, n);
        line += ' ';
    }
    for (const char* word : {counts.begins_with != line_end_counts::mark::none ? "bom" : "-", kind_of(counts), last}) {
        line += word;
        line += ' ';
    }
    // Under -z the name as it is, and NUL where the line ends.
    line += null_ended ? std::string(name) : shown_name(name);
    line += null_ended ? '\0' : '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
        return read_failure(name, failure_on(io_failure::file::standard_output), say);
    }
    return file_outcome::unchanged;
}

file_outcome cannot_open(const char* name, const io_failure& failure, const reporter& say) {
    return failed(name, failure, failure_stage::look, say);
}

}  // namespace

file_outcome describe_standard_input(bool null_ended, const reporter& say) {
    // Counted as it comes: nothing of it is kept.
    return describe_descriptor(0, "-", null_ended, say);
}

file_outcome describe_file(const char* name, bool null_ended, const reporter& say) {
    file_place place;
    struct stat status {};
    descriptor source;
    file_attributes attributes;
    const or_failure<found> seen = look_to_read(name, place, status, source, attributes);
    if (seen.failed()) {
        return cannot_open(name, seen.failure(), say);
    }
    if (const std::optional<verdict> ended = ending_of_look(name, seen.value())) {
        say.say(ended->message);
        return ended->outcome;
    }
    return describe_descriptor(source.get(), name, null_ended, say, status.st_size);
}
