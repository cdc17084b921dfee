#include "replace/read_lease.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace {

// Set by the handler; one lease is held at a time.
std::atomic<bool> lease_break_announced{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler may only touch lock-free state");

extern "C" void on_lease_break(int) { lease_break_announced.store(true); }

}  // namespace

void install_lease_handler() {
#ifdef F_SETLEASE
    struct sigaction action {};
    action.sa_handler = on_lease_break;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGIO, &action, nullptr);
#endif
}

read_lease::read_lease(int fd) : fd_(fd) {
#ifdef F_SETLEASE
    lease_break_announced.store(false);
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        taken_ = state::held;
        holding_ = true;
    } else if (errno == EAGAIN) {
        taken_ = state::open_for_writing;
    }
#endif
}

read_lease::~read_lease() { release(); }

bool read_lease::broken() const { return holding_ ? lease_break_announced.load() : broken_; }

void read_lease::release() {
#ifdef F_SETLEASE
    if (holding_) {
        holding_ = false;
        (void)fcntl(fd_, F_SETLEASE, F_UNLCK);
        // Read after the release: a break announced before it has been
        // delivered by the time the call returns.
        broken_ = lease_break_announced.load();
    }
#endif
}
