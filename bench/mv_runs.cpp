// The reference for the small-files benchmark: runs "mv -T -- FROM TO" once
// for each pair of names given, in the current directory, one after
// another, through the tool's own start_move and finish_move, so it is
// started and waited for exactly as eolfix starts its mv (one at a time). Timed against "eolfix MODE FILE...",
// the ratio is what eolfix costs per file beyond the move it cannot do
// without.
//
//   mv_runs FROM TO [FROM TO]...

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "replace/move.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: mv_runs FROM TO [FROM TO]...\n");
        return 2;
    }
    prepare_for_moves();
    const mv_program mv = find_mv();
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    sigset_t mask;
    if (here < 0 || sigprocmask(SIG_SETMASK, nullptr, &mask) != 0) {
        std::perror("mv_runs");
        return 1;
    }
    // A failed move would make the reference look cheaper than it is, so
    // the first one ends the run with a failure hyperfine reports.
    for (int i = 1; i + 1 < argc; i += 2) {
        or_failure<mv_output> output = make_mv_output();
        or_failure<started_mv> started =
            output.failed() ? or_failure<started_mv>(output.failure())
                            : start_move(mv, here, argv[i], argv[i + 1], mask, std::move(output.value()));
        const or_failure<mv_end> moved = started.failed() ? started.failure() : finish_move(started.value());
        if (moved.failed() || moved.value().ended != mv_end::how::success) {
            std::fprintf(stderr, "mv_runs: mv -T -- %s %s failed\n", argv[i], argv[i + 1]);
            return 1;
        }
    }
    close(here);
    return 0;
}
