#include "replace/read_lease.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>

#include "replace/batch_size.h"

namespace {

// What the handler reaches, a slot for each file in hand: the descriptor
// its lease is on (plus one, so that 0 is a free slot), and whether its
// break was announced.
std::atomic<int> leased_plus_one[MOST_IN_HAND];
std::atomic<bool> break_announced[MOST_IN_HAND];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free state");

#ifdef F_SETLEASE
// A program that opens the file for writing waits in its open until the
// lease is given up: it is given up here and now, so that it waits no
// longer than the signal takes. The file is then left as it is, or, when
// the break came while mv ran, the run says what became of that program's
// writes. fcntl is async-signal-safe; errno is the interrupted code's.
void give_up(int slot) {
    const int fd = leased_plus_one[slot].load() - 1;
    break_announced[slot].store(true);
    if (fd >= 0) {
        (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    }
}

// The kernel names the descriptor whose lease breaks (F_SETSIG); a SIGIO
// that names none of them, sent by anyone, breaks them all: a file left
// alone for nothing is better than one whose writer went unseen.
extern "C" void on_lease_break(int /*signal_number*/, siginfo_t* info, void* /*context*/) {
    const int saved_errno = errno;
    bool known = false;
    for (int slot = 0; slot < static_cast<int>(MOST_IN_HAND); ++slot) {
        if (info != nullptr && info->si_fd >= 0 && leased_plus_one[slot].load() == info->si_fd + 1) {
            give_up(slot);
            known = true;
        }
    }
    for (int slot = 0; slot < static_cast<int>(MOST_IN_HAND) && !known; ++slot) {
        if (leased_plus_one[slot].load() != 0) {
            give_up(slot);
        }
    }
    errno = saved_errno;
}

// The signals that stop the tool and that it may catch: a stopped tool
// holding leases would make every program that opens one of its files for
// writing wait the kernel's lease-break time (45 s by default). Every
// lease is given up before the stop, and taken again on going on; one that
// cannot be had again (a program has the file open for writing now) counts
// as broken, and what was written meanwhile and closed again shows in the
// file's size and times, which are looked at again before the move.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

extern "C" void on_stop(int signal_number) {
    const int saved_errno = errno;
    bool given_up[MOST_IN_HAND] = {};
    for (int slot = 0; slot < static_cast<int>(MOST_IN_HAND); ++slot) {
        const int fd = leased_plus_one[slot].load() - 1;
        if (fd >= 0 && !break_announced[slot].load()) {
            given_up[slot] = fcntl(fd, F_SETLEASE, F_UNLCK) == 0;
        }
    }
    // Stopped by the signal's own default action, raised again and let
    // through here; the stop lasts until SIGCONT, and this goes on.
    struct sigaction stop {};
    struct sigaction mine {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigset_t before;
    if (sigaction(signal_number, &stop, &mine) == 0) {
        (void)raise(signal_number);
        if (sigprocmask(SIG_UNBLOCK, &just_this, &before) == 0) {
            (void)sigprocmask(SIG_SETMASK, &before, nullptr);
        }
        (void)sigaction(signal_number, &mine, nullptr);
    }
    for (int slot = 0; slot < static_cast<int>(MOST_IN_HAND); ++slot) {
        const int fd = leased_plus_one[slot].load() - 1;
        if (given_up[slot] && fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN) {
            break_announced[slot].store(true);
        }
    }
    errno = saved_errno;
}
#endif

}  // namespace

void install_lease_handler() {
#ifdef F_SETLEASE
    struct sigaction action {};
    action.sa_sigaction = on_lease_break;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGIO, &action, nullptr);
    // Blocked by a parent, the breaks would never be heard.
    sigset_t lease_signal;
    sigemptyset(&lease_signal);
    sigaddset(&lease_signal, SIGIO);
    (void)sigprocmask(SIG_UNBLOCK, &lease_signal, nullptr);

    // A stop that came ignored (a shell without job control) stays so.
    struct sigaction on_stop_action {};
    on_stop_action.sa_handler = on_stop;
    on_stop_action.sa_flags = SA_RESTART;
    // No lease break is handled half way through giving them up.
    sigemptyset(&on_stop_action.sa_mask);
    sigaddset(&on_stop_action.sa_mask, SIGIO);
    for (const int signal_number : STOP_SIGNALS) {
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            (void)sigaction(signal_number, &on_stop_action, nullptr);
        }
    }
#endif
}

read_lease::state read_lease::take(int fd) {
#ifdef F_SETLEASE
    for (int slot = 0; slot < static_cast<int>(MOST_IN_HAND) && slot_ < 0; ++slot) {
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
    // Told which lease breaks: a SIGIO that names none breaks every lease
    // held.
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

void read_lease::release_by_closing(descriptor& fd) {
    // Closed first, while the handler still knows the descriptor: a break
    // announced meanwhile is taken for this lease's, not for all of them.
    fd.reset();
    if (slot_ >= 0) {
        broken_ = break_announced[slot_].load();
        leased_plus_one[slot_].store(0);
        slot_ = -1;
    }
}

bool read_lease::break_announced_yet() const { return slot_ >= 0 ? break_announced[slot_].load() : broken_; }

bool read_lease::broken() const {
    if (slot_ < 0) {
        return broken_;
    }
#ifdef F_SETLEASE
    // The kernel answers whatever became of the signal: a lease being
    // broken, or given up by the handler, is no read lease.
    return break_announced[slot_].load() || fcntl(fd_, F_GETLEASE) != F_RDLCK;
#else
    return break_announced[slot_].load();
#endif
}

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
