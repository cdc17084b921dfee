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
#include <vector>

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

// The line --info writes of counts, for name.
std::string line_of(const line_end_counts& counts, const char* name, bool null_ended) {
    const char* const last = !counts.has_text ? "-" : counts.ends_with_line_end ? "eol" : "noeol";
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
    return line;
}

// Lines held at most, before they are written in one go.
constexpr std::size_t HELD_AT_MOST = std::size_t{64} * 1024;

}  // namespace

contents_report::contents_report(bool null_ended, const reporter& say, run_tally& tally)
    : null_ended_(null_ended), say_(say), tally_(tally), line_at_a_time_(isatty(1) == 1) {}

void contents_report::write_held() {
    std::size_t written = 0;
    int error = 0;
    while (written < held_.size()) {
        const ssize_t n = write(1, held_.data() + written, held_.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Each line not written whole is a failure in its turn, as it would be
    // written alone; and from then on each is, a line at a time.
    for (const std::size_t end : line_ends_) {
        if (end <= written) {
            tally_.note(file_outcome::unchanged);
            continue;
        }
        const verdict v =
            failure_verdict("", io_failure{io_failure::file::standard_output, error}, failure_stage::work);
        say_.say(v.message);
        tally_.note(v.outcome);
        line_at_a_time_ = true;
    }
    held_.clear();
    line_ends_.clear();
}

void contents_report::told(const verdict& v) {
    // The lines before it go first: on one file, as 2>&1 makes it, both
    // streams keep their order.
    write_held();
    say_.say(v.message);
    tally_.note(v.outcome);
}

void contents_report::hold(const std::string& line) {
    if (held_.size() + line.size() > HELD_AT_MOST) {
        write_held();
    }
    held_ += line;
    line_ends_.push_back(held_.size());
    if (line_at_a_time_) {
        write_held();
    }
}

void contents_report::describe_descriptor(int fd, const char* name, off_t known_size) {
    line_end_counts counts;
    if (const std::optional<io_failure> failure = count_all(fd, counts, known_size)) {
        told(failure_verdict(name, *failure, failure_stage::work));
        return;
    }
    hold(line_of(counts, name, null_ended_));
}

void contents_report::describe_standard_input() {
    // Counted as it comes: nothing of it is kept.
    describe_descriptor(0, "-", -1);
}

void contents_report::describe_file(const char* name) {
    file_place place;
    struct stat status {};
    descriptor source;
    file_attributes attributes;
    const or_failure<found> seen = look_to_read(name, place, status, source, attributes);
    if (seen.failed()) {
        told(failure_verdict(name, seen.failure(), failure_stage::look));
        return;
    }
    if (const std::optional<verdict> ended = ending_of_look(name, seen.value())) {
        told(*ended);
        return;
    }
    describe_descriptor(source.get(), name, status.st_size);
}

void contents_report::shortage(const char* name) {
    told(failure_verdict(name, io_failure{io_failure::file::source, ENOMEM}, failure_stage::work));
}

void contents_report::finish() { write_held(); }
