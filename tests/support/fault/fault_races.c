/*
 * Races: what another program does to a file, once, at a moment of the
 * tool's work. Done with the real functions, as another program would.
 *
 *   EOLFIX_FAULT_ACTION       which race:
 *     fifo_after_stat      the name is replaced by a FIFO right after the
 *                          tool took its status
 *     file_after_stat      another regular file is renamed over the name
 *                          right after the tool took its status
 *     link_after_stat      the name is moved aside (to NAME.aside) and a
 *                          symbolic link to EOLFIX_FAULT_ACTION_TARGET made
 *                          under it right after the tool took its status
 *     append_at_end        another process opens the file for appending
 *                          when a read of it meets its end (a short read), and appends a
 *                          line once its open returns (a process the tool
 *                          holds a lease against waits for the tool to let
 *                          go); the tool goes on once the open was tried
 *     append_elsewhere_at_end
 *                          when a read of the file meets its end, another
 *                          process appends a line to
 *                          EOLFIX_FAULT_ACTION_TARGET (a file read before,
 *                          whose translation waits for its move); the tool
 *                          goes on once that process is done
 *     directory_at_end     the name is moved aside and a directory made
 *                          under it when a read of it meets its end
 *     chmod_at_end         the file's mode is made 0600 when a read of it
 *                          meets its end: a change that opens nothing
 *     link_at_spawn        as link_after_stat, just before mv starts
 *     file_after_move      another file is renamed over the name as soon as
 *                          mv has ended
 *     link_after_listing   the directory at the name is moved aside and a
 *                          symbolic link to EOLFIX_FAULT_ACTION_TARGET put
 *                          in its place once the entries of the directory
 *                          holding it are read
 *     save_before_rename   when the tool first waits for mv, another file
 *     chmod_before_rename  is renamed over the name, or its mode made
 *                          0600, and the tool is held until mv has renamed
 *                          the translation onto the name (five seconds at
 *                          most): the tool sees the change only after mv's
 *                          own rename
 *     shutdown_flushed     the file system holding the path is shut down,
 *     shutdown_unflushed   its log written out first or not (a power cut),
 *                          at the call EOLFIX_FAULT_FUNCTION and
 *                          EOLFIX_FAULT_CALL name
 *   EOLFIX_FAULT_ACTION_PATH  the file it is done to, as the tool names it
 *                             (for a shutdown, any path in the file system)
 */
/* First: it asks for the GNU interfaces before any system header. */
#include "fault.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { ACTION_LENGTH = 64 };

/* The file systems' own shutdown request: XFS_IOC_GOINGDOWN, which ext4
 * takes under the same number. */
#define GOINGDOWN_IOCTL _IOR('X', 125, uint32_t)
enum { GOINGDOWN_LOGFLUSH = 1, GOINGDOWN_NOLOGFLUSH = 2 };

static char action[ACTION_LENGTH];
static char action_path[FAULT_PATH_LENGTH];
static char action_fd_path[FAULT_PATH_LENGTH]; /* action_path as a descriptor's path shows it */
static char action_target[FAULT_PATH_LENGTH];
static char moment_function[ACTION_LENGTH];
static long moment_call;

static void copy_setting(const char* variable, char* out, size_t size) {
    const char* value = getenv(variable);
    snprintf(out, size, "%s", value != NULL ? value : "");
}

int fault_races_configure(void) {
    char number[32];
    copy_setting("EOLFIX_FAULT_ACTION", action, sizeof action);
    copy_setting("EOLFIX_FAULT_ACTION_PATH", action_path, sizeof action_path);
    copy_setting("EOLFIX_FAULT_ACTION_TARGET", action_target, sizeof action_target);
    if (action_path[0] != '\0' && realpath(action_path, action_fd_path) == NULL) {
        snprintf(action_fd_path, sizeof action_fd_path, "%s", action_path);
    }
    if (strncmp(action, "shutdown_", 9) == 0) {
        /* The moment is a call, not a failure. */
        copy_setting("EOLFIX_FAULT_FUNCTION", moment_function, sizeof moment_function);
        copy_setting("EOLFIX_FAULT_CALL", number, sizeof number);
        moment_call = strtol(number, NULL, 10);
        unsetenv("EOLFIX_FAULT_FUNCTION");
        unsetenv("EOLFIX_FAULT_CALL");
        return 1;
    }
    return 0;
}

/* Whether this is the race's moment for path; the race is then used up. */
static int due(const char* moment, const char* path) {
    if (action[0] == '\0' || strcmp(action, moment) != 0 ||
        (path != NULL && strcmp(path, action_path) != 0 && strcmp(path, action_fd_path) != 0)) {
        return 0;
    }
    action[0] = '\0';
    return 1;
}

static int real_open(const char* path, int flags, mode_t mode) {
    return REAL("open", int (*)(const char*, int, ...))(path, flags, mode);
}

static void real_close(int fd) { REAL("close", int (*)(int))(fd); }

static void write_file(const char* path, const char* text) {
    const int fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!REAL("write", ssize_t(*)(int, const void*, size_t))(fd, text, strlen(text));
        real_close(fd);
    }
}

/* Another file, put under the name in one rename, as an editor saves. */
static void replace_by_another_file(void) {
    char other[FAULT_PATH_LENGTH + 8];
    snprintf(other, sizeof other, "%s.other", action_path);
    write_file(other, "another file\n");
    rename(other, action_path);
}

/* The file moved aside, a link to the action's target in its place. */
static void replace_by_link(void) {
    char aside[FAULT_PATH_LENGTH + 8];
    snprintf(aside, sizeof aside, "%s.aside", action_path);
    rename(action_path, aside);
    symlink(action_target, action_path);
}

void fault_race_after_status(int dirfd, const char* path) {
    char about[FAULT_PATH_LENGTH];
    if (action[0] == '\0') {
        return;
    }
    fault_describe_fd(dirfd, about, sizeof about);
    strncat(about, "/", sizeof about - strlen(about) - 1);
    strncat(about, path, sizeof about - strlen(about) - 1);
    const int saved = errno;
    if (due("fifo_after_stat", about)) {
        REAL("unlinkat", int (*)(int, const char*, int))(AT_FDCWD, action_path, 0);
        mkfifo(action_path, 0644);
    } else if (due("file_after_stat", about)) {
        replace_by_another_file();
    } else if (due("link_after_stat", about)) {
        replace_by_link();
    }
    errno = saved;
}

/* The lease the tool holds on fd, as the kernel sees it now. */
static int lease_on(int fd) { return REAL("fcntl", int (*)(int, int, ...))(fd, F_GETLEASE, 0); }

/* Another program that appends a line to path: none of the tool's
 * descriptors (a shared one would keep the tool's lease alive), and an open
 * for writing that waits while a lease stands in its way. */
static pid_t start_appender(const char* path) {
    const pid_t child = fork();
    if (child == 0) {
        syscall(SYS_close_range, 3U, ~0U, 0U);
        const int out = real_open(path, O_WRONLY | O_APPEND | O_CLOEXEC, 0);
        if (out >= 0) {
            static const char line[] = "a line written meanwhile\n";
            (void)!REAL("write", ssize_t(*)(int, const void*, size_t))(out, line, sizeof line - 1);
        }
        _exit(0);
    }
    return child;
}

static void append_from_another_process(int fd) {
    const int leased = lease_on(fd) == F_RDLCK;
    const pid_t child = start_appender(action_path);
    if (child < 0) {
        return;
    }
    if (!leased) {
        /* Nothing stops it: its line is there before the tool goes on. */
        REAL("waitpid", pid_t(*)(pid_t, int*, int))(child, NULL, 0);
        return;
    }
    /* It waits for the tool; the tool goes on once the kernel has told it
     * so (the lease turns from F_RDLCK to breaking), at most five seconds. */
    for (int i = 0; i < 5000 && lease_on(fd) == F_RDLCK; ++i) {
        const struct timespec millisecond = {0, 1000000};
        nanosleep(&millisecond, NULL);
    }
}

void fault_race_at_end_of_read(int fd) {
    char path[FAULT_PATH_LENGTH];
    if (action[0] == '\0') {
        return;
    }
    fault_describe_fd(fd, path, sizeof path);
    const int saved = errno;
    if (due("append_at_end", path)) {
        append_from_another_process(fd);
    } else if (due("append_elsewhere_at_end", path)) {
        const pid_t child = start_appender(action_target);
        if (child > 0) {
            REAL("waitpid", pid_t(*)(pid_t, int*, int))(child, NULL, 0);
        }
    } else if (due("chmod_at_end", path)) {
        chmod(action_path, 0600);
    } else if (due("directory_at_end", path)) {
        char aside[FAULT_PATH_LENGTH + 8];
        snprintf(aside, sizeof aside, "%s.aside", action_path);
        rename(action_path, aside);
        mkdir(action_path, 0755);
    }
    errno = saved;
}

/* Fd: the directory just listed; the race's path is one of its entries. */
void fault_race_after_listing(int fd) {
    (void)fd;
    const int saved = errno;
    if (due("link_after_listing", NULL)) {
        char aside[FAULT_PATH_LENGTH + 8];
        snprintf(aside, sizeof aside, "%s.aside", action_path);
        rename(action_path, aside);
        symlink(action_target, action_path);
    }
    errno = saved;
}

void fault_race_at_spawn(void) {
    const int saved = errno;
    if (due("link_at_spawn", NULL)) {
        replace_by_link();
    }
    errno = saved;
}

void fault_race_after_wait(void) {
    const int saved = errno;
    if (due("file_after_move", NULL)) {
        replace_by_another_file();
    }
    errno = saved;
}

static ino_t inode_of(const char* path) {
    struct stat st;
    return REAL("fstatat", int (*)(int, const char*, struct stat*, int))(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0
               ? st.st_ino
               : 0;
}

void fault_race_at_wait(void) {
    const int saved = errno;
    const int save = due("save_before_rename", NULL);
    if (save || due("chmod_before_rename", NULL)) {
        if (save) {
            replace_by_another_file();
        } else {
            chmod(action_path, 0600);
        }
        const ino_t before = inode_of(action_path);
        for (int i = 0; i < 5000 && inode_of(action_path) == before; ++i) {
            const struct timespec millisecond = {0, 1000000};
            nanosleep(&millisecond, NULL);
        }
    }
    errno = saved;
}

void fault_race_shutdown_if_due(const char* name, long call) {
    if (moment_function[0] == '\0' || strcmp(name, moment_function) != 0 || call != moment_call) {
        return;
    }
    const int flush = strcmp(action, "shutdown_flushed") == 0;
    if (!due(flush ? "shutdown_flushed" : "shutdown_unflushed", NULL)) {
        return;
    }
    const int saved = errno;
    const int fd = real_open(action_path, O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        uint32_t flags = flush ? GOINGDOWN_LOGFLUSH : GOINGDOWN_NOLOGFLUSH;
        if (ioctl(fd, GOINGDOWN_IOCTL, &flags) != 0) {
            perror("fault library: shutdown");
        }
        real_close(fd);
    }
    errno = saved;
}
