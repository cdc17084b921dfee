#include "replace/temporary_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "replace/interrupts.h"
#include "replace/syncing.h"
#include "translate/text_output.h"

namespace {

constexpr char PATTERN[] = "XXXXXX";

// Names tried before giving up: a directory that full of them is a
// directory under attack, or a broken one.
constexpr int MOST_TRIES = 1000;

// Write-back is started once this much more has been written: enough for
// the disk to write in long runs, little enough that the sync at the end
// finds most of it done.
constexpr std::uint64_t WRITEBACK_STEP = std::uint64_t{8} << 20;

// The characters of a name, from a 64-bit number that is new each call:
// the system's random bits once, then a step of splitmix64. The names need
// not be secret (a taken one is never used), only hard to guess ahead, so
// that another user cannot block every one.
std::string next_leaf() {
    static std::uint64_t state = [] {
        std::uint64_t seed = 0;
        if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                   (static_cast<std::uint64_t>(getpid()) << 48);
        }
        return seed;
    }();
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string leaf(sizeof PATTERN - 1, 'X');
    for (char& c : leaf) {
        c = LETTERS[z % (sizeof LETTERS - 1)];
        z /= sizeof LETTERS - 1;
    }
    return leaf;
}

// Where the system shows an open file as a path that can be linked from.
std::string descriptor_path(int fd) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

}  // namespace

temporary_file::~temporary_file() {
    if (slot_ >= 0) {
        discard();
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::optional<io_failure> temporary_file::create(const file_place& place) {
    directory_ = place.directory();
    prefix_ = place.shown_in_directory("");
    shown_ = prefix_ + PATTERN;
#ifdef O_TMPFILE
    // Without O_EXCL, so that it can be given a name later; through /proc,
    // so that any user can give it one.
    fd_ = openat(directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        if (faccessat(AT_FDCWD, descriptor_path(fd_).c_str(), F_OK, 0) == 0) {
            return take_status();
        }
        close(fd_);
        fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return failure_on(io_failure::file::temporary);
    }
#endif
    return make_named();
}

// Tries new six-character names until make succeeds with one (and the name
// is the file's) or fails for another reason than a name already taken.
// The name is registered at once, with the signals held (by the caller, or
// here when hold_signals): an interrupt in between would leave a file
// nobody knows of.
template <typename Make>
std::optional<io_failure> temporary_file::take_new_name(bool hold_signals, Make make) {
    for (int tries = 0; tries < MOST_TRIES; ++tries) {
        std::string tried = next_leaf();
        std::optional<interrupts_held> held;
        if (hold_signals) {
            held.emplace();
        }
        if (!make(tried.c_str())) {
            if (errno == EEXIST) {
                continue;
            }
            return failure_on(io_failure::file::temporary);
        }
        leaf_ = std::move(tried);
        shown_ = prefix_ + leaf_;
        slot_ = register_temporary(directory_, leaf_.c_str());
        if (slot_ < 0) {
            // More named at once than files in hand: never the case, but a
            // name a signal would leave behind is not made.
            unlinkat(directory_, leaf_.c_str(), 0);
            leaf_.clear();
            shown_ = prefix_ + PATTERN;
            return io_failure{io_failure::file::temporary, EMFILE};
        }
        return std::nullopt;
    }
    // A directory that full of such names is a directory under attack, or a
    // broken one.
    return io_failure{io_failure::file::temporary, EEXIST};
}

// A named file from the start, for file systems that make no unnamed ones.
std::optional<io_failure> temporary_file::make_named() {
    std::optional<io_failure> failure = take_new_name(true, [this](const char* leaf) {
        fd_ = openat(directory_, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd_ >= 0;
    });
    return failure ? failure : take_status();
}

// Who the new file belongs to, and which it is: the checks before its move
// hold its name against it.
std::optional<io_failure> temporary_file::take_status() {
    if (fstat(fd_, &made_) != 0) {
        return failure_on(io_failure::file::temporary);
    }
    return std::nullopt;
}

std::optional<io_failure> temporary_file::name_it() {
    const std::string from = descriptor_path(fd_);
    return take_new_name(false, [&](const char* leaf) {
        return linkat(AT_FDCWD, from.c_str(), directory_, leaf, AT_SYMLINK_FOLLOW) == 0;
    });
}

std::optional<io_failure> temporary_file::write(const unsigned char* bytes, std::size_t count) {
    if (std::optional<io_failure> failure = write_all(fd_, bytes, count, io_failure::file::temporary)) {
        return failure;
    }
    wrote(count);
    return std::nullopt;
}

std::optional<io_failure> temporary_file::copy_from(int source, std::int64_t count) {
    loff_t from = 0;
    while (from < count) {
        const ssize_t copied = copy_file_range(source, &from, fd_, nullptr, static_cast<std::size_t>(count - from), 0);
        if (copied > 0) {
            wrote(static_cast<std::uint64_t>(copied));
            continue;
        }
        if (copied == 0) {
            // The file is shorter than what was read of it: it was changed,
            // and the checks after the translation leave it as it is.
            return std::nullopt;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            return failure_on(io_failure::file::temporary);
        }
        // Not between these two files: plain reads and writes instead.
        unsigned char block[64 * 1024];
        while (from < count) {
            const std::size_t wanted = std::min(sizeof block, static_cast<std::size_t>(count - from));
            const ssize_t got = pread(source, block, wanted, from);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return failure_on(io_failure::file::source);
            }
            if (got == 0) {
                return std::nullopt;
            }
            if (std::optional<io_failure> failure = write(block, static_cast<std::size_t>(got))) {
                return failure;
            }
            from += got;
        }
    }
    return std::nullopt;
}

void temporary_file::wrote(std::uint64_t count) {
    written_ += count;
    if (written_ - written_back_ >= WRITEBACK_STEP) {
        start_writeback();
    }
}

void temporary_file::start_writeback() {
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a hint: an error here shows again, and counts, in sync().
    if (SYNC_TO_DISK && written_ > written_back_) {
        (void)sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(written_ - written_back_),
                              SYNC_FILE_RANGE_WRITE);
    }
#endif
    written_back_ = written_;
}

std::optional<io_failure> temporary_file::sync() const {
    if (SYNC_TO_DISK && fsync(fd_) != 0) {
        return failure_on(io_failure::file::temporary);
    }
    return std::nullopt;
}

void temporary_file::discard() {
    if (slot_ >= 0) {
        const interrupts_held held;
        unlinkat(directory_, leaf_.c_str(), 0);
        unregister();
    }
    // An unnamed one goes with its descriptor.
}

void temporary_file::keep() {
    if (fd_ >= 0 && !named()) {
        const interrupts_held held;
        (void)name_it();
    }
    unregister();
}

void temporary_file::unregister() {
    // The handler reads the leaf first and finds none: no signal need be
    // held for this alone.
    if (slot_ >= 0) {
        unregister_temporary(slot_);
        slot_ = -1;
    }
}
