#include "replace/read_lease.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace {

// Leases held at once: one for each translation waiting for its move, and
// one for the file at hand.
constexpr int SLOTS = 32;

// What the handler reaches: the descriptor each lease is on (plus one, so
// that 0 is a free slot), and whether its break was announced.
std::atomic<int> leased_plus_one[SLOTS];
std::atomic<bool> break_announced[SLOTS];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free state");

// The kernel names the descriptor whose lease breaks (F_SETSIG); a SIGIO
// that names none of them, sent by anyone, breaks them all: a file left
// alone for nothing is better than one whose writer went unseen.
extern "C" void on_lease_break(int /*signal_number*/, siginfo_t* info, void* /*context*/) {
    bool known = false;
    for (int slot = 0; slot < SLOTS; ++slot) {
        if (info != nullptr && leased_plus_one[slot].load() == info->si_fd + 1) {
            break_announced[slot].store(true);
            known = true;
        }
    }
    for (int slot = 0; slot < SLOTS && !known; ++slot) {
        if (leased_plus_one[slot].load() != 0) {
            break_announced[slot].store(true);
        }
    }
}

}  // namespace

void install_lease_handler() {
#ifdef F_SETLEASE
    struct sigaction action {};
    action.sa_sigaction = on_lease_break;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGIO, &action, nullptr);
#endif
}

read_lease::state read_lease::take(int fd) {
#ifdef F_SETLEASE
    for (int slot = 0; slot < SLOTS && slot_ < 0; ++slot) {
        int free = 0;
        if (leased_plus_one[slot].compare_exchange_strong(free, fd + 1)) {
            break_announced[slot].store(false);
            slot_ = slot;
        }
    }
    if (slot_ < 0) {
        return state::not_granted;
    }
    fd_ = fd;
    (void)fcntl(fd, F_SETSIG, SIGIO);
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        return state::held;
    }
    const state refused = errno == EAGAIN ? state::open_for_writing : state::not_granted;
    leased_plus_one[slot_].store(0);
    slot_ = -1;
    return refused;
#else
    (void)fd;
    return state::not_granted;
#endif
}

read_lease::~read_lease() { release(); }

bool read_lease::broken() const { return slot_ >= 0 ? break_announced[slot_].load() : broken_; }

void read_lease::release() {
#ifdef F_SETLEASE
    if (slot_ >= 0) {
        (void)fcntl(fd_, F_SETLEASE, F_UNLCK);
        // Read after the release: a break announced before it has been
        // delivered by the time the call returns.
        broken_ = break_announced[slot_].load();
        leased_plus_one[slot_].store(0);
        slot_ = -1;
    }
#endif
}
