#include "replace/interrupts.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "replace/batch_size.h"

namespace {

// Every signal whose default is to end the process and that a user, a
// terminal, a timer or a limit may send while the tool works.
constexpr int INTERRUPT_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                     SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// The only state a signal handler must reach: the temporary files that
// have a name, one slot for each file in hand. A slot is set and cleared
// with the signals held, so the handler sees each as a pair.
struct registered_temporary {
    std::atomic<int> directory{-1};
    std::atomic<const char*> leaf{nullptr};
};
registered_temporary registered[MOST_IN_HAND];
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free state");
static_assert(std::atomic<const char*>::is_always_lock_free, "the handler may only touch lock-free state");

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : INTERRUPT_SIGNALS) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Only async-signal-safe calls: unlinkat, sigaction, raise. The signal is
// blocked while the handler runs; raised again, it waits until the handler
// returns and then takes its default action, so the tool dies of it and
// nothing the handler changed (errno) is seen again.
extern "C" void on_interrupt(int signal_number) {
    for (const registered_temporary& slot : registered) {
        const char* const leaf = slot.leaf.load();
        if (leaf != nullptr) {
            unlinkat(slot.directory.load(), leaf, 0);
        }
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    // One handler at a time: a second signal waits for the first to end.
    action.sa_mask = interrupt_set();
    // A parent may start the tool with these blocked (the mask is
    // inherited): then a Ctrl-C or a kill would wait for ever, and end the
    // tool when something unblocks it, with a temporary file left. Those it
    // handles are let through; an ignored one stays ignored (nohup).
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal_number : INTERRUPT_SIGNALS) {
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN &&
            sigaction(signal_number, &action, nullptr) == 0) {
            sigaddset(&handled, signal_number);
        }
    }
    (void)sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

int register_temporary(int directory, const char* leaf) {
    for (int slot = 0; slot < static_cast<int>(MOST_IN_HAND); ++slot) {
        if (registered[slot].leaf.load() == nullptr) {
            registered[slot].directory.store(directory);
            registered[slot].leaf.store(leaf);
            return slot;
        }
    }
    return -1;
}

void unregister_temporary(int slot) {
    if (slot >= 0 && slot < static_cast<int>(MOST_IN_HAND)) {
        registered[slot].leaf.store(nullptr);
        registered[slot].directory.store(-1);
    }
}

interrupts_held::interrupts_held() {
    // A stop waits too: a stopped tool gives its leases up, and the one of
    // the file being moved must be held until mv's outcome is known, or a
    // writer let through meanwhile would write to the old file unseen.
    sigset_t set = interrupt_set();
    for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        sigaddset(&set, signal_number);
    }
    held_ = sigprocmask(SIG_BLOCK, &set, &previous_) == 0;
    if (!held_) {
        sigemptyset(&previous_);
    }
}

interrupts_held::~interrupts_held() { release(); }

void interrupts_held::release() {
    if (held_) {
        held_ = false;
        (void)sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
}

void interrupts_held::let_pending_through() {
    sigset_t pending;
    if (!held_ || sigpending(&pending) != 0) {
        return;
    }
    for (const int signal_number : INTERRUPT_SIGNALS) {
        if (sigismember(&pending, signal_number) == 1) {
            release();
            return;
        }
    }
}

sigset_t interrupts_held::child_mask() const {
    sigset_t mask = previous_;
    for (const int signal_number : INTERRUPT_SIGNALS) {
        sigaddset(&mask, signal_number);
    }
    // Nor is it stopped by a Ctrl-Z, which waits for the tool's move.
    for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        sigaddset(&mask, signal_number);
    }
    return mask;
}
