#pragma once

// A read lease on the file being translated, where the system grants one
// (Linux, to the file's owner and to root): the kernel refuses it while
// another program has the file open for writing, and tells the tool when
// one opens it for writing afterwards. A file written to meanwhile is left
// as it is, so the lines another program adds are never lost with the old
// file. Without a lease, the checks of size and times are all there is.

// Notes a break of the lease when the kernel announces it (SIGIO); once,
// before the first file, whatever SIGIO came as: the signal is the
// kernel's message to the tool, not a request to end it.
void install_lease_handler();

class read_lease {
public:
    enum class state {
        held,              // granted: a write opened meanwhile shows as broken()
        open_for_writing,  // refused: another program has the file open for writing
        not_granted,       // not this user's, or not on this file system
    };

    // Asks for a lease on fd, open for reading only.
    explicit read_lease(int fd);
    ~read_lease();
    read_lease(const read_lease&) = delete;
    read_lease& operator=(const read_lease&) = delete;

    state taken() const { return taken_; }
    // Whether another program opened the file for writing since the lease
    // was granted. It waits for the lease to go (at most the system's
    // lease-break time) before its open returns.
    bool broken() const;
    // Gives it up, so that such a program goes on at once.
    void release();

private:
    int fd_;
    state taken_ = state::not_granted;
    bool holding_ = false;
    bool broken_ = false;  // as it stood when the lease was given up
};
