/*
 * A stand-in for mv that says it has started (by making the file named in
 * EOLFIX_MV_STARTED), waits half a second, and runs the real mv with its
 * own arguments. Not a script: a shell resets the signal mask it was
 * started with, and this, like mv itself, keeps it, so a test sees the
 * mask the tool gives mv.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    (void)argc;
    const char* started = getenv("EOLFIX_MV_STARTED");
    if (started != NULL) {
        const int fd = open(started, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
        }
    }
    const struct timespec half_a_second = {0, 500000000};
    nanosleep(&half_a_second, NULL);
    argv[0] = "mv";
    execv("/usr/bin/mv", argv);
    execv("/bin/mv", argv);
    return 127;
}
