/*
 * Tells of one file in one line on standard output: its counts of CRLF, LF and CR, its byte-order
 * mark, and whether it is text, 8-bit or binary. describe_file gets a descriptor, from the named
 * file or from standard input spooled for "-", and hands it to describe_descriptor. That reads it
 * from the start two or three times, once to count and then to judge, so the descriptor must be
 * able to seek. The reading helpers leave their error in errno for their caller to tell of.
 */
#include "replace/contents_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "replace/file_place.h"
#include "replace/source_file.h"
#include "replace/standard_input.h"
#include "translate/chunk_loop.h"
#include "translate/line_end_counts.h"
#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/text_output.h"

namespace {

// Closes its descriptor on every way out of a scope; a negative one, from a file never opened, is
// let be.
class descriptor_closer {
public:
    explicit descriptor_closer(int fd) : fd_(fd) {}
    ~descriptor_closer() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would close the same number twice, perhaps after another file had been given it.
    descriptor_closer(const descriptor_closer&) = delete;
    descriptor_closer& operator=(const descriptor_closer&) = delete;

private:
    int fd_;
};

// Takes the translation and keeps none of it: only how the text ends counts.
class dropping_sink final : public block_sink {
public:
    bool take(const unsigned char* /*bytes*/, std::size_t /*count*/) override { return true; }
};

enum class read_result { done, failed };

// Reads at an offset of its own, so the descriptor's position does not move. After EINTR at is
// unchanged, and the same block is asked for again.
read_result count_all(int fd, line_end_counts& counts) {
    unsigned char block[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, block, sizeof block, at);
        if (got == 0) {
            finish_counting(counts);
            return read_result::done;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return read_result::failed;
        }
        count_line_ends(counts, block, static_cast<std::size_t>(got));
        at += got;
    }
}

// Whether the text of fd, from its start, is text under options, as a run
// would take it: read to its end (or its refusal) through the same reader.
read_result takes_as_text(int fd, const run_options& options, bool& text) {
    // An earlier judging may have moved the position, so each one starts by setting it back.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        return read_result::failed;
    }
    line_reader reader(fd);
    dropping_sink dropped;
    text_output output(dropped);
    const text_outcome outcome = translate_text(reader, output, options);
    if (outcome.failure) {
        // Put where a failed lseek leaves its error, so that the caller finds either in one place.
        errno = outcome.failure->error;
        return read_result::failed;
    }
    // A line too long counts against text just as a binary byte does: a file refused for it under
    // both sets of options is shown as binary.
    text = outcome.end != chunk_end::binary_byte && outcome.end != chunk_end::too_long;
    return read_result::done;
}

file_outcome describe_descriptor(int fd, const char* name, const reporter& say) {
    line_end_counts counts;
    run_options unix_text;
    run_options eight_bit_text;
    eight_bit_text.keep_eight_bit = true;
    bool text = false;
    bool eight_bit = false;
    // The chain stops at the first failure, before a later reading could change errno. The 8-bit
    // reading is made only when the plain one refused the text.
    if (count_all(fd, counts) == read_result::failed || takes_as_text(fd, unix_text, text) == read_result::failed ||
        (!text && takes_as_text(fd, eight_bit_text, eight_bit) == read_result::failed)) {
        const int error = last_error();
        say.failure(name, error);
        return is_shortage(error) ? file_outcome::shortage : file_outcome::read_failed;
    }
    const char* const kind = text ? "text" : eight_bit ? "8-bit" : "binary";
    // For plain text with three CRLF ends, no others and no mark, this prints 3, 0 and 0, each
    // padded to seven columns, then "-", "text" and the name. The flush makes a failed write show
    // here, while the outcome can still tell of it.
    if (std::printf("%7" PRIu64 " %7" PRIu64 " %7" PRIu64 " %s %s %s\n", counts.crlf, counts.lf, counts.cr,
                    counts.byte_order_mark ? "bom" : "-", kind, shown_name(name).c_str()) < 0 ||
        std::fflush(stdout) != 0) {
        say.standard_output_failed(last_error());
        return file_outcome::output_failed;
    }
    return file_outcome::listed;
}

// A file that could not be reached is not_judged, where one that fails while being read is
// read_failed; a shortage takes the place of either.
file_outcome cannot_open(const char* name, int error, const reporter& say) {
    say.failure(name, error);
    return is_shortage(error) ? file_outcome::shortage : file_outcome::not_judged;
}

}  // namespace

file_outcome describe_file(const char* name, const reporter& say) {
    if (std::strcmp(name, "-") == 0) {
        const int spooled = spool_standard_input();
        if (spooled < 0) {
            return cannot_open(name, errno, say);
        }
        const descriptor_closer closer(spooled);
        return describe_descriptor(spooled, name, say);
    }
    file_place place;
    switch (place.open(name)) {
    case file_place::opened::opened:
        break;
    case file_place::opened::failed:
        return cannot_open(name, errno, say);
    case file_place::opened::untrusted_link:
        say.untrusted_link(name);
        return file_outcome::refused;
    }
    struct stat status {};
    // Looks at the leaf itself, not at what a link points to, so that a link can be refused below.
    if (fstatat(place.directory(), place.leaf(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return cannot_open(name, errno, say);
    }
    int fd = -1;
    // Links and files that are not regular are settled by status alone: open_source is not called,
    // and fd stays -1.
    const source_opened opened = S_ISLNK(status.st_mode)    ? source_opened::symbolic_link
                                 : !S_ISREG(status.st_mode) ? source_opened::not_regular
                                                            : open_source(place, status, fd);
    const descriptor_closer closer(fd);
    switch (opened) {
    case source_opened::opened:
        return describe_descriptor(fd, name, say);
    case source_opened::failed:
        // errno is read before closer goes out of scope, so its close cannot replace the error.
        return cannot_open(name, errno, say);
    case source_opened::symbolic_link:
        say.symbolic_link(name);
        return file_outcome::refused;
    case source_opened::not_regular:
        say.not_regular(name);
        return file_outcome::refused;
    case source_opened::other_file:
        break;
    }
    say.changed(name);
    return file_outcome::not_judged;
}
