#pragma once

#include "replace/descriptor.h"

// A read lease on a file being translated, where the system grants one
// (Linux, to the file's owner and to root): the kernel refuses it while
// another program has the file open for writing, and tells the tool when
// one opens it for writing afterwards. A file written to meanwhile is left
// as it is, so the lines another program adds are never lost with the old
// file. Without a lease, the checks of size and times are all there is.

// Notes a break of a lease when the kernel announces it (SIGIO), and gives
// the lease up at once; once, before the first file, whatever SIGIO came as
// (ignored or blocked): the signal is the kernel's message to the tool, not
// a request to end it. And on a stop by SIGTSTP, SIGTTIN or SIGTTOU, every
// lease is given up before the tool stops, so that no other program waits
// on a stopped tool; going on, each is taken again, and one that cannot be
// had counts as broken. (SIGSTOP cannot be caught: under it, a writer waits
// the kernel's lease-break time, and the file is then left as it is.)
void install_lease_handler();

class read_lease {
public:
    enum class state {
        held,              // granted: a write opened meanwhile shows as broken()
        open_for_writing,  // refused: another program has the file open for writing
        not_granted,       // not this user's, not on this file system, or too many at once
    };

    read_lease() = default;
    ~read_lease();
    read_lease(const read_lease&) = delete;
    read_lease& operator=(const read_lease&) = delete;

    // Asks for a lease on fd, open for reading only. fd must stay open
    // until the lease is released.
    state take(int fd);

    // Whether another program opened the file for writing since the lease
    // was granted, as the kernel answers (F_GETLEASE), whatever became of
    // its signal. Such a program waits in its open until the lease is given
    // up, which the signal's handler does at once.
    bool broken() const;
    // The same as far as the signal told, with no call: for the checks at
    // every block.
    bool break_announced_yet() const;
    // Gives it up by closing fd, the descriptor the lease is on (no call of
    // its own), so that such a program goes on at once. Afterwards broken()
    // tells what the signal told up to then.
    void release_by_closing(descriptor& fd);

private:
    // For the destructor, where the lease was not given up before: fd_ is
    // still open then.
    void release();

    int fd_ = -1;
    int slot_ = -1;        // where the handler notes a break, while held
    bool broken_ = false;  // as it stood when the lease was given up
};
