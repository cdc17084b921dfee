#include "replace/interrupts.h"

#include <atomic>
#include <unistd.h>

namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The one piece of state a signal handler must reach.
std::atomic<const char*> registered_name{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the handler may only touch lock-free state");

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : INTERRUPT_SIGNALS) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Only async-signal-safe calls: unlink, sigaction, raise. The signal is
// blocked while the handler runs; raised again, it waits until the handler
// returns and then takes its default action, so the tool dies of it and
// nothing the handler changed (errno) is seen again.
extern "C" void on_interrupt(int signal_number) {
    const char* name = registered_name.load();
    if (name != nullptr) {
        unlink(name);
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

void register_temporary(const char* name) { registered_name.store(name); }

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
