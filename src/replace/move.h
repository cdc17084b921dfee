#pragma once

#include <signal.h>

// Makes waiting for mv work whatever the tool was started with: a parent
// may leave SIGCHLD ignored, and then the kernel reaps mv by itself and the
// wait ends in ECHILD after a good move. Once, before the first move.
void prepare_for_moves();

enum class mv_ended {
    success,      // ran and exited 0
    failure,      // ran and exited otherwise, or was killed
    not_started,  // could not be started (no mv on PATH, no process)
    unknown,      // ran, but how it ended is lost
};

// Runs "mv -- from to" and waits for it. No shell stands between, so no
// character of a name means anything but itself; mv reads from /dev/null,
// so it never stops to ask; it runs in a process group of its own, so that
// a Ctrl-C at the terminal reaches only the tool, which decides what it
// means; and it starts with child_mask as its signal mask (nullptr: the
// tool's own).
mv_ended move_onto(const char* from, const char* to, const sigset_t* child_mask = nullptr);
