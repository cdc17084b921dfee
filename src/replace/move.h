#pragma once

#include <signal.h>

#include <string>

#include "translate/io_failure.h"

// Makes waiting for mv work whatever the tool was started with: a parent
// may leave SIGCHLD ignored, and then the kernel reaps mv by itself and the
// wait ends in ECHILD after a good move. Once, before the first move.
void prepare_for_moves();

// The mv that PATH names from where the tool was started, looked up once,
// before any file: a relative entry of PATH ("." or an empty one, as some
// root shells have) is taken from the tool's own working directory, never
// from the directory of a file it replaces, where that directory's owner
// could have put an mv of their own. Started by its full path, mv costs no
// search at each move.
struct mv_program {
    std::string path;  // empty when there is none
    int error = 0;     // then why: ENOENT, or EACCES for one that may not be run
};
mv_program find_mv();

// How an mv that was started and waited for ended.
struct mv_end {
    enum class how {
        success,  // exited 0
        failure,  // exited otherwise (detail: its status)
        killed,   // ended by a signal (detail: its number)
    };
    how ended;
    int detail;
};

// Runs "mv -T -- from to" in directory and waits for it. Both names are
// leaves of that one directory, and mv starts in it, so no path is
// resolved again through directories that may have changed; -T replaces a
// name that became a link to a directory instead of entering it. No shell
// stands between, so no character of a name means anything but itself.
// mv reads from /dev/null, so it never stops to ask; writes what it has to
// say to the tool's standard error; and starts with child_mask as its
// signal mask. A failure is on the mover (not started: no mv, or the start
// failed) or on its wait (how it ended is not known).
or_failure<mv_end> move_onto(const mv_program& mv, int directory, const char* from, const char* to,
                             const sigset_t& child_mask);

// Why mv did not do its work, for a message: "mv: killed by signal 9",
// "mv: No such file or directory"; empty when mv ran and said so itself.
std::string mv_failure_reason(const or_failure<mv_end>& moved);
