#pragma once

#include <signal.h>

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "replace/descriptor.h"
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

// Where an mv's standard output and standard error go: a pipe of the
// tool's, read as it runs.
struct mv_output {
    descriptor read_end;
    descriptor write_end;
};
// A failure is on the mover.
or_failure<mv_output> make_mv_output();

// An mv that was started and has not been waited for yet. Its standard
// output and standard error go to a pipe of the tool's, so that what it
// says can be told in the file's turn however many run at once.
class started_mv {
public:
    started_mv() = default;
    // One not finished is waited for here: no child outlives its file.
    ~started_mv();
    started_mv(started_mv&& other) noexcept;
    started_mv& operator=(started_mv&& other) = delete;
    started_mv(const started_mv&) = delete;
    started_mv& operator=(const started_mv&) = delete;

    bool running() const { return pid_ > 0; }
    // Stops it at once (SIGKILL), before it renames if it has not yet.
    void stop() const;
    // What it wrote so far.
    const std::string& words() const { return words_; }

private:
    friend or_failure<started_mv> start_move(const mv_program& mv, int directory, const char* from, const char* to,
                                             const sigset_t& child_mask, std::optional<mv_output> output);
    friend or_failure<mv_end> finish_move(started_mv& child);
    friend std::size_t wait_for_an_end(int events, started_mv* const children[], std::size_t count);
    bool read_output(bool wait);
    static std::size_t watch_ends(int events, started_mv* const children[], std::size_t count,
                                  std::vector<pollfd>& watched, std::vector<std::size_t>& whose);

    pid_t pid_ = -1;
    descriptor ended_;  // readable once it has ended; absent where the system gives none
    descriptor output_;
    std::string words_;
};

// Starts "mv -T -- from to" in directory. Both names are leaves of that one
// directory, and mv starts in it, so no path is resolved again through
// directories that may have changed; -T replaces a name that became a link
// to a directory instead of entering it. No shell stands between, so no
// character of a name means anything but itself. mv reads from /dev/null,
// so it never stops to ask, and starts with child_mask as its signal mask.
// What it says goes to output, or, without one, to the tool's standard
// error as it says it. A failure is on the mover: no mv, or the start
// failed.
or_failure<started_mv> start_move(const mv_program& mv, int directory, const char* from, const char* to,
                                  const sigset_t& child_mask, std::optional<mv_output> output);

// Waits for one of children to end, and answers which: the first of them
// when the wait itself fails, or one that cannot be watched (then that one
// is finished by waiting for it alone); or count, when events (a descriptor,
// or -1) became readable first. count is at least one, every one of them
// running.
std::size_t wait_for_an_end(int events, started_mv* const children[], std::size_t count);

// Waits for child to end, reading what it says meanwhile. A failure is on
// the wait: how it ended is not known.
or_failure<mv_end> finish_move(started_mv& child);

// Why mv did not do its work, for a message: "mv: killed by signal 9",
// "mv: No such file or directory"; empty when mv ran and said so itself.
std::string mv_failure_reason(const or_failure<mv_end>& moved);
