#include "replace/translation_sink.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool translation_sink::fail(stop why) {
    stopped_ = why;
    return false;
}

bool translation_sink::take(const unsigned char* bytes, std::size_t count) {
    if (lease_.break_announced_yet()) {
        return fail(stop::changed);
    }
    if (differs_) {
        return true;  // only the rest of the text is wanted: its refusals, its read errors
    }
    if (!diverged_) {
        if (same_as_source(bytes, count)) {
            taken_ += static_cast<std::int64_t>(count);
            return true;
        }
        if (stopped_ != stop::none || !diverge()) {
            return false;
        }
        if (differs_) {
            return true;
        }
    }
    if (!write_all(temp_.fd(), bytes, count)) {
        return fail(stop::temporary_failed);
    }
    temp_.wrote(count);
    taken_ += static_cast<std::int64_t>(count);
    return true;
}

bool translation_sink::finish(bool& unchanged) {
    unchanged = !diverged_ && !differs_ && taken_ == status_.st_size;
    if (!unchanged && !diverged_ && !differs_ && !diverge()) {
        return false;
    }
    if (diverged_) {
        temp_.start_writeback();
    }
    return true;
}

// The bytes the source holds where these would go. What the reader still
// holds is compared in place; the rest is read again, from the page cache.
bool translation_sink::same_as_source(const unsigned char* bytes, std::size_t count) {
    std::int64_t at = taken_;
    while (count > 0) {
        const std::int64_t block_start = reader_.block_offset;
        const std::int64_t block_end = block_start + static_cast<std::int64_t>(reader_.end);
        std::size_t n = 0;
        if (at >= block_start && at < block_end) {
            n = std::min(count, static_cast<std::size_t>(block_end - at));
            if (std::memcmp(bytes, reader_.block + (at - block_start), n) != 0) {
                return false;
            }
        } else {
            const std::size_t wanted = std::min(count, sizeof compared_);
            ssize_t got = 0;
            do {
                got = pread(reader_.source, compared_, wanted, at);
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                return fail(stop::source_unreadable);
            }
            if (got == 0) {
                return false;  // the source ends before the translation
            }
            n = static_cast<std::size_t>(got);
            if (std::memcmp(bytes, compared_, n) != 0) {
                return false;
            }
        }
        bytes += n;
        count -= n;
        at += static_cast<std::int64_t>(n);
    }
    return true;
}

bool translation_sink::diverge() {
    // More bytes than the status said (a file of /proc, which says 0, or
    // one that grew): it is not what was looked at, and no temporary file
    // is made beside it.
    if (bytes_read(reader_) > status_.st_size) {
        return fail(stop::changed);
    }
    if (only_compare_) {
        differs_ = true;
        return true;
    }
    diverged_ = true;
    if (const int error = temp_.create(place_); error != 0) {
        errno = error;
        return fail(stop::temporary_failed);
    }
    return copy_identical_beginning();
}

// The translation so far is the source's first taken_ bytes: they are copied
// from the source, by the file system itself where it can (some share the
// blocks, and then it is free).
bool translation_sink::copy_identical_beginning() {
    loff_t from = 0;
    while (from < taken_) {
        const ssize_t copied =
            copy_file_range(reader_.source, &from, temp_.fd(), nullptr, static_cast<std::size_t>(taken_ - from), 0);
        if (copied > 0) {
            temp_.wrote(static_cast<std::uint64_t>(copied));
            continue;
        }
        if (copied == 0) {
            // The file is shorter than what was read of it: it was changed,
            // and the check of it at the end leaves it as it is.
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            return fail(stop::temporary_failed);
        }
        // Not between these two files: plain reads and writes instead.
        while (from < taken_) {
            const std::size_t wanted = std::min(sizeof compared_, static_cast<std::size_t>(taken_ - from));
            const ssize_t got = pread(reader_.source, compared_, wanted, from);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return fail(stop::source_unreadable);
            }
            if (got == 0) {
                return true;
            }
            if (!write_all(temp_.fd(), compared_, static_cast<std::size_t>(got))) {
                return fail(stop::temporary_failed);
            }
            temp_.wrote(static_cast<std::uint64_t>(got));
            from += got;
        }
    }
    return true;
}
