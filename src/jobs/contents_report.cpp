#include "jobs/contents_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "replace/descriptor.h"
#include "replace/file_place.h"
#include "replace/source_file.h"
#include "jobs/filter.h"
#include "translate/chunk_loop.h"
#include "translate/line_end_counts.h"
#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/text_output.h"

namespace {

// Takes the translation and keeps none of it: only how the text ends counts.
class dropping_sink final : public block_sink {
public:
    std::optional<io_failure> take(const unsigned char* /*bytes*/, std::size_t /*count*/) override {
        return std::nullopt;
    }
};

std::optional<io_failure> count_all(int fd, line_end_counts& counts) {
    unsigned char block[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, block, sizeof block, at);
        if (got == 0) {
            finish_counting(counts);
            return std::nullopt;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure_on(io_failure::file::source);
        }
        count_line_ends(counts, block, static_cast<std::size_t>(got));
        at += got;
    }
}

// Whether the text of fd, from its start, is text under options, as a run
// would take it: read to its end (or its refusal) through the same reader.
or_failure<bool> takes_as_text(int fd, const run_options& options) {
    if (lseek(fd, 0, SEEK_SET) != 0) {
        return failure_on(io_failure::file::source);
    }
    line_reader reader(fd);
    dropping_sink dropped;
    text_output output(dropped);
    const or_failure<chunk_end> ended = translate_text(reader, output, options);
    if (ended.failed()) {
        return ended.failure();
    }
    return !is_refusal(ended.value());
}

// What a read that failed says, and how the run goes on.
file_outcome read_failure(const char* name, const io_failure& failure, const reporter& say) {
    say.failure(name, failure.error);
    return is_shortage(failure.error) ? file_outcome::shortage : file_outcome::read_failed;
}

file_outcome describe_descriptor(int fd, const char* name, const reporter& say) {
    line_end_counts counts;
    if (const std::optional<io_failure> failure = count_all(fd, counts)) {
        return read_failure(name, *failure, say);
    }
    run_options eight_bit_text;
    eight_bit_text.keep_eight_bit = true;
    const or_failure<bool> text = takes_as_text(fd, run_options{});
    const or_failure<bool> eight_bit = text.failed() || text.value() ? text : takes_as_text(fd, eight_bit_text);
    if (eight_bit.failed()) {
        return read_failure(name, eight_bit.failure(), say);
    }
    const char* const kind = text.value() ? "text" : eight_bit.value() ? "8-bit" : "binary";
    if (std::printf("%7" PRIu64 " %7" PRIu64 " %7" PRIu64 " %s %s %s\n", counts.crlf, counts.lf, counts.cr,
                    counts.byte_order_mark ? "bom" : "-", kind, shown_name(name).c_str()) < 0 ||
        std::fflush(stdout) != 0) {
        say.standard_output_failed(failure_on(io_failure::file::standard_output).error);
        return file_outcome::output_failed;
    }
    return file_outcome::unchanged;
}

file_outcome cannot_open(const char* name, int error, const reporter& say) {
    say.failure(name, error);
    return is_shortage(error) ? file_outcome::shortage : file_outcome::not_judged;
}

}  // namespace

file_outcome describe_standard_input(const reporter& say) {
    const char* const name = "-";
    const or_failure<descriptor> spooled = spool_standard_input();
    if (spooled.failed()) {
        return cannot_open(name, spooled.failure().error, say);
    }
    return describe_descriptor(spooled.value().get(), name, say);
}

file_outcome describe_file(const char* name, const reporter& say) {
    file_place place;
    struct stat status {};
    descriptor source;
    // Nothing is made beside the file: no handle on its directory is needed
    // but where a link stands on the way.
    or_failure<look> seen = look_without_directory(name, status, source);
    if (!seen.failed() && seen.value() == look::link_on_the_way) {
        seen = look_at(name, place, status, source);
    }
    if (seen.failed()) {
        return cannot_open(name, seen.failure().error, say);
    }
    switch (seen.value()) {
    case look::opened:
        return describe_descriptor(source.get(), name, say);
    case look::symbolic_link:
        say.symbolic_link(name);
        return file_outcome::refused;
    case look::not_regular:
        say.not_regular(name);
        return file_outcome::refused;
    case look::untrusted_link:
        say.untrusted_link(name);
        return file_outcome::refused;
    case look::changed:
    case look::link_on_the_way:
        break;
    }
    say.changed(name);
    return file_outcome::not_judged;
}
