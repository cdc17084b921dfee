#pragma once

// What a terminal's Ctrl-C, a hang-up, a kill or a closed pipe on standard
// error does while a file is being replaced: the temporary file of the file
// at hand is removed, and the tool then dies of that same signal, so that
// its caller sees the usual status. A signal that came ignored stays
// ignored (nohup).

#include <signal.h>

// Installs the handlers, once, before the first file. Signals ignored at
// start are left alone.
void install_interrupt_handlers();

// The name to remove when a signal comes, or none (nullptr). The name must
// stay valid while it is registered. Call with the signals held, so that
// the handler never sees a half-made file without its name, nor a name
// whose file is no longer ours.
void register_temporary(const char* name);

// Holds the interrupt signals back for as long as it lives: a signal that
// comes meanwhile waits, and is acted on when they are let through.
class interrupts_held {
public:
    interrupts_held();
    ~interrupts_held();
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;

    // Lets them through now; a signal that waited is acted on at once.
    void release();

    // The mask from before, for a child to start with.
    const sigset_t& previous_mask() const { return previous_; }

private:
    sigset_t previous_;
    bool held_ = false;
};
