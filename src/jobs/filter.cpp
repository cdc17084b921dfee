#include "jobs/filter.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "replace/source_file.h"
#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/text_output.h"

namespace {

constexpr char STANDARD_INPUT[] = "-";

// Holds the translation against the bytes of fd, from its start, and keeps
// only whether the two differ. A failure to read fd is the source's.
class comparing_sink final : public block_sink {
public:
    // The buffer is not cleared: only bytes read into it are looked at.
    // cppcheck-suppress uninitMemberVar
    explicit comparing_sink(int fd) : fd_(fd) {}

    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override {
        while (!differs_ && count > 0) {
            const ssize_t got = pread(fd_, held_, count < sizeof held_ ? count : sizeof held_, taken_);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return failure_on(io_failure::file::source);
            }
            const auto n = static_cast<std::size_t>(got);
            differs_ = n == 0 || std::memcmp(bytes, held_, n) != 0;
            bytes += n;
            count -= n;
            taken_ += got;
        }
        taken_ += static_cast<off_t>(count);
        return std::nullopt;
    }

    bool differs_from(off_t size) const { return differs_ || taken_ != size; }

private:
    int fd_;
    off_t taken_ = 0;
    bool differs_ = false;
    unsigned char held_[64 * 1024];
};

file_outcome failed(const io_failure& failure, const reporter& say) {
    if (failure.on == io_failure::file::standard_output) {
        say.standard_output_failed(failure.error);
        return file_outcome::output_failed;
    }
    say.failure(STANDARD_INPUT, failure.error);
    return is_shortage(failure.error) ? file_outcome::shortage : file_outcome::read_failed;
}

// The text of reader, translated, padded where the mode pads, handed to
// output's sink: how the text ended, or the failure that stopped it. After
// a refusal the lines before it go out too, as from any filter.
or_failure<chunk_end> copy_text(line_reader& reader, text_output& output, const run_options& options) {
    const or_failure<chunk_end> ended = translate_text(reader, output, options);
    if (ended.failed()) {
        return ended;
    }
    std::optional<io_failure> failure =
        options.pad_records && !is_refusal(ended.value()) ? pad_to_record(output) : std::nullopt;
    if (!failure) {
        failure = flush_output(output);
    }
    return failure ? or_failure<chunk_end>(*failure) : ended;
}

file_outcome refused(const line_reader& reader, chunk_end end, const reporter& say, file_outcome outcome) {
    if (end == chunk_end::binary_byte) {
        say.binary(STANDARD_INPUT, reader.line_number, reader.refused_byte);
    } else if (end == chunk_end::byte_order_mark) {
        say.byte_order_mark(STANDARD_INPUT);
    } else if (end == chunk_end::not_utf8) {
        say.not_utf8(STANDARD_INPUT);
    } else {
        say.too_long(STANDARD_INPUT);
    }
    return outcome;
}

file_outcome check_standard_input(const run_options& options, const reporter& say) {
    const or_failure<descriptor> spooled = spool_standard_input();
    if (spooled.failed()) {
        return failed(spooled.failure(), say);
    }
    const int fd = spooled.value().get();
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return failed(failure_on(io_failure::file::source), say);
    }
    line_reader reader(fd);
    comparing_sink compared(fd);
    text_output output(compared);
    const or_failure<chunk_end> ended = copy_text(reader, output, options);
    if (ended.failed()) {
        return failed(ended.failure(), say);
    }
    if (is_refusal(ended.value())) {
        return refused(reader, ended.value(), say, file_outcome::refused);
    }
    if (!compared.differs_from(status.st_size)) {
        return file_outcome::unchanged;
    }
    if (!list_as_differing(STANDARD_INPUT)) {
        return failed(failure_on(io_failure::file::standard_output), say);
    }
    return file_outcome::listed;
}

}  // namespace

or_failure<descriptor> spool_standard_input() {
    descriptor spooled(memfd_create("eolfix standard input", MFD_CLOEXEC));
    if (!spooled.open()) {
        return failure_on(io_failure::file::source);
    }
    unsigned char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(0, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure_on(io_failure::file::source);
        }
        if (got == 0) {
            if (lseek(spooled.get(), 0, SEEK_SET) != 0) {
                return failure_on(io_failure::file::source);
            }
            return spooled;
        }
        if (std::optional<io_failure> failure =
                write_all(spooled.get(), block, static_cast<std::size_t>(got), io_failure::file::source)) {
            return *failure;
        }
    }
}

file_outcome filter_standard_input(const run_options& options, const job_options& jobs, const reporter& say) {
    if (jobs.check_only) {
        return check_standard_input(options, say);
    }
    line_reader reader(0);
    descriptor_sink out(1, io_failure::file::standard_output);
    text_output output(out);
    const or_failure<chunk_end> ended = copy_text(reader, output, options);
    if (ended.failed()) {
        return failed(ended.failure(), say);
    }
    return is_refusal(ended.value()) ? refused(reader, ended.value(), say, file_outcome::stopped_part_way)
                                     : file_outcome::translated;
}
