#pragma once

// What a signal that would end the tool does while a file is being
// replaced: a terminal's Ctrl-C or Ctrl-\, a hang-up, a kill, a closed pipe
// on standard error, a timer, a limit on CPU time or file size. Every
// temporary file that has a name is removed (one without a name goes with
// the process), and the tool then dies of
// that same signal, so that its caller sees the usual status. A signal
// that came ignored stays ignored (nohup).

#include <signal.h>

// Installs the handlers, once, before the first file, and lets through
// those signals if the tool was started with them blocked. Signals ignored
// at start are left alone.
void install_interrupt_handlers();

// Adds a temporary file to those a signal removes: leaf in the directory
// open as directory. Returns its slot, for unregister_temporary, or -1 when
// every slot is taken. The name must stay valid, and the descriptor open,
// while it is registered. Call with the signals held, so that the handler
// never sees a half-made file without its name, nor a name whose file is no
// longer ours.
int register_temporary(int directory, const char* leaf);
void unregister_temporary(int slot);

// Holds the interrupt signals back for as long as it lives, and the
// signals that stop the tool: a signal that comes meanwhile waits, and is
// acted on when they are let through.
class interrupts_held {
public:
    interrupts_held();
    ~interrupts_held();
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;

    // Lets them through now; a signal that waited is acted on at once.
    void release();
    // Lets them through only when one of them waits, which then ends the
    // tool; else they stay held.
    void let_pending_through();

    // The mask a child started meanwhile should have: the signals held
    // here stay held in it, so that a Ctrl-C at the terminal, which
    // reaches the child too, is acted on by the tool alone; and a child
    // writing to the terminal is never stopped for it (SIGTTOU), nor by a
    // Ctrl-Z (SIGTSTP), which waits for the move like the tool.
    sigset_t child_mask() const;

private:
    sigset_t previous_;
    bool held_ = false;
};
