#include "replace/temporary_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <utility>

#include "replace/interrupts.h"
#include "replace/syncing.h"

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

int temporary_file::create(const file_place& place) {
    directory_ = place.directory();
    prefix_ = place.shown_in_directory("");
    shown_ = prefix_ + PATTERN;
#ifdef O_TMPFILE
    // Without O_EXCL, so that it can be given a name later; through /proc,
    // so that any user can give it one.
    fd_ = openat(directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        if (faccessat(AT_FDCWD, descriptor_path(fd_).c_str(), F_OK, 0) == 0) {
            return 0;
        }
        close(fd_);
        fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return errno;
    }
#endif
    return make_named();
}

// Tries new six-character names until make succeeds with one (and the name
// is the file's) or fails for another reason than a name already taken.
// Each try is made with the signals held and the name registered at once:
// an interrupt in between would leave a file nobody knows of.
template <typename Make>
int temporary_file::take_new_name(Make make) {
    int error = EEXIST;
    for (int tries = 0; tries < MOST_TRIES && error == EEXIST; ++tries) {
        std::string tried = next_leaf();
        const interrupts_held held;
        if (make(tried.c_str())) {
            leaf_ = std::move(tried);
            shown_ = prefix_ + leaf_;
            slot_ = register_temporary(directory_, leaf_.c_str());
            if (slot_ < 0) {
                // More named at once than files in hand: never the case, but
                // a name a signal would leave behind is not made.
                unlinkat(directory_, leaf_.c_str(), 0);
                leaf_.clear();
                shown_ = prefix_ + PATTERN;
                return EMFILE;
            }
            return 0;
        }
        error = errno;
    }
    return error;
}

// A named file from the start, for file systems that make no unnamed ones.
int temporary_file::make_named() {
    return take_new_name([this](const char* leaf) {
        fd_ = openat(directory_, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd_ >= 0;
    });
}

int temporary_file::name_it() {
    const std::string from = descriptor_path(fd_);
    return take_new_name(
        [&](const char* leaf) { return linkat(AT_FDCWD, from.c_str(), directory_, leaf, AT_SYMLINK_FOLLOW) == 0; });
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

int temporary_file::sync() const {
    if (SYNC_TO_DISK && fsync(fd_) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

int temporary_file::finish_writing() {
    const int held = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        return errno;
    }
    const int closed = close(fd_);
    const int error = errno;
    fd_ = held;
    return closed == 0 ? 0 : (error != 0 ? error : EIO);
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
