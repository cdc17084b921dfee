#include "replace/interrupts.h"

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every signal whose default is to end the process and that a user, a
// terminal, a timer or a limit may send while the tool works.
constexpr int INTERRUPT_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                     SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// The only state a signal handler must reach. Both are set with the
// signals held, so the handler sees them as a pair.
std::atomic<int> registered_directory{-1};
std::atomic<const char*> registered_leaf{nullptr};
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
    const char* leaf = registered_leaf.load();
    if (leaf != nullptr) {
        unlinkat(registered_directory.load(), leaf, 0);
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
    for (const int signal_number : INTERRUPT_SIGNALS) {
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            (void)sigaction(signal_number, &action, nullptr);
        }
    }
}

void register_temporary(int directory, const char* leaf) {
    registered_leaf.store(nullptr);
    registered_directory.store(directory);
    registered_leaf.store(leaf);
}

interrupts_held::interrupts_held() {
    const sigset_t set = interrupt_set();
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

sigset_t interrupts_held::child_mask() const {
    sigset_t mask = previous_;
    for (const int signal_number : INTERRUPT_SIGNALS) {
        sigaddset(&mask, signal_number);
    }
    sigaddset(&mask, SIGTTOU);
    return mask;
}
