/*
 * The interposers: one for each file and process function the tool
 * imports, no more. Each fails the way the system fails it: nothing done,
 * -1 and errno (or the error number returned, for the spawn functions);
 * close releases the descriptor first, as Linux does when close reports a
 * late write error; waitpid reaps the child and then says ECHILD, as it
 * does when SIGCHLD is ignored.
 */
/* First: it asks for the GNU interfaces before any system header. */
#include "fault.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

/* Fails the call when the library says so: -1 with that errno. The
 * interception is made once, whatever it answers. */
#define FAIL_IF(intercept)              \
    do {                                \
        const int fault_ = (intercept); \
        if (fault_ != 0) {              \
            errno = fault_;             \
            return -1;                  \
        }                               \
    } while (0)

static mode_t mode_argument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    FAIL_IF(fault_intercept("open", path));
    return REAL("open", int (*)(const char*, int, ...))(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    FAIL_IF(fault_intercept_at("openat", dirfd, path));
    const int fd = REAL("openat", int (*)(int, const char*, int, ...))(dirfd, path, flags, mode);
    if (fd >= 0 && (flags & O_TMPFILE) == O_TMPFILE) {
        fault_note_made_fd(fd);
    } else if (fd >= 0 && (flags & O_CREAT) != 0) {
        fault_note_made(dirfd, path);
    }
    return fd;
}

/* About the file linked (a descriptor's, through /proc), making the new
 * name. */
int linkat(int from_dirfd, const char* from, int to_dirfd, const char* to, int flags) {
    static const char PROC_FD[] = "/proc/self/fd/";
    const int linked_fd = strncmp(from, PROC_FD, sizeof PROC_FD - 1) == 0 ? atoi(from + sizeof PROC_FD - 1) : -1;
    FAIL_IF(linked_fd >= 0 ? fault_intercept_fd("linkat", linked_fd) : fault_intercept_at("linkat", from_dirfd, from));
    const int result =
        REAL("linkat", int (*)(int, const char*, int, const char*, int))(from_dirfd, from, to_dirfd, to, flags);
    if (result == 0) {
        fault_note_made(to_dirfd, to);
    }
    return result;
}

/* A read of the move window's watch is counted as read_events: how many
 * there are depends on when the kernel's events come, and the reads of the
 * files keep their numbers whatever it is. */
static int is_watch(int fd) {
    char about[FAULT_PATH_LENGTH];
    fault_describe_fd(fd, about, sizeof about);
    return strcmp(about, "anon_inode:inotify") == 0;
}

ssize_t read(int fd, void* buffer, size_t count) {
    FAIL_IF(fault_intercept_fd(is_watch(fd) ? "read_events" : "read", fd));
    const ssize_t got = REAL("read", ssize_t(*)(int, void*, size_t))(fd, buffer, count);
    /* A short read of a regular file is its end: the tool asks no more. */
    if (got >= 0 && (size_t)got < count) {
        fault_race_at_end_of_read(fd);
    }
    return got;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    FAIL_IF(fault_intercept_fd("pread", fd));
    return REAL("pread", ssize_t(*)(int, void*, size_t, off_t))(fd, buffer, count, offset);
}

/* pread as a fortified build calls it, with the size of the buffer: counted
 * and failed as pread. */
ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t buffer_size) {
    FAIL_IF(fault_intercept_fd("pread", fd));
    return REAL("__pread_chk", ssize_t(*)(int, void*, size_t, off_t, size_t))(fd, buffer, count, offset, buffer_size);
}

/* A write of nothing does no I/O and cannot fail: it is not counted. */
ssize_t write(int fd, const void* buffer, size_t count) {
    FAIL_IF(count != 0 ? fault_intercept_fd("write", fd) : 0);
    return REAL("write", ssize_t(*)(int, const void*, size_t))(fd, buffer, count);
}

int close(int fd) {
    const int fault = fault_intercept_fd("close", fd);
    const int result = REAL("close", int (*)(int))(fd);
    FAIL_IF(fault);
    return result;
}

int fstat(int fd, struct stat* st) {
    FAIL_IF(fault_intercept_fd("fstat", fd));
    return REAL("fstat", int (*)(int, struct stat*))(fd, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    FAIL_IF(fault_intercept_at("fstatat", dirfd, path));
    const int result = REAL("fstatat", int (*)(int, const char*, struct stat*, int))(dirfd, path, st, flags);
    if (result == 0) {
        fault_race_after_status(dirfd, path);
    }
    return result;
}

/* The status the checks around the move take, fresh from the file
 * system. */
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* st) {
    FAIL_IF(fault_intercept_at("statx", dirfd, path));
    return REAL("statx", int (*)(int, const char*, int, unsigned int, struct statx*))(dirfd, path, flags, mask, st);
}

ssize_t readlinkat(int dirfd, const char* path, char* buffer, size_t size) {
    FAIL_IF(fault_intercept_at("readlinkat", dirfd, path));
    return REAL("readlinkat", ssize_t(*)(int, const char*, char*, size_t))(dirfd, path, buffer, size);
}

/* The one system call the tool makes by number: openat2, which has no
 * function of its own in the C library. Any other number goes through
 * uncounted. */
long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long argument[6];
    for (int i = 0; i < 6; ++i) {
        argument[i] = va_arg(args, long);
    }
    va_end(args);
#ifdef SYS_openat2
    if (number == SYS_openat2) {
        FAIL_IF(fault_intercept_at("openat2", (int)argument[0], (const char*)argument[1]));
        return REAL("syscall", long (*)(long, ...))(number, argument[0], argument[1], argument[2], argument[3]);
    }
#endif
    return REAL("syscall", long (*)(long, ...))(number, argument[0], argument[1], argument[2], argument[3], argument[4],
                                                argument[5]);
}

/* The entries of a directory walked under -r. */
ssize_t getdents64(int fd, void* buffer, size_t length) {
    FAIL_IF(fault_intercept_fd("getdents64", fd));
    const ssize_t got = REAL("getdents64", ssize_t(*)(int, void*, size_t))(fd, buffer, length);
    if (got > 0) {
        fault_race_after_listing(fd);
    }
    return got;
}

/* Standard input held whole, for --check and --info on it. */
int memfd_create(const char* name, unsigned int flags) {
    FAIL_IF(fault_intercept("memfd_create", name));
    return REAL("memfd_create", int (*)(const char*, unsigned int))(name, flags);
}

off_t lseek(int fd, off_t offset, int whence) {
    FAIL_IF(fault_intercept_fd("lseek", fd));
    return REAL("lseek", off_t(*)(int, off_t, int))(fd, offset, whence);
}

/* Where the tool was started, for the relative entries of PATH. */
char* getcwd(char* buffer, size_t size) {
    const int fault = fault_intercept("getcwd", NULL);
    if (fault != 0) {
        errno = fault;
        return NULL;
    }
    return REAL("getcwd", char* (*)(char*, size_t))(buffer, size);
}

int faccessat(int dirfd, const char* path, int mode, int flags) {
    FAIL_IF(fault_intercept_at("faccessat", dirfd, path));
    return REAL("faccessat", int (*)(int, const char*, int, int))(dirfd, path, mode, flags);
}

int unlinkat(int dirfd, const char* path, int flags) {
    FAIL_IF(fault_intercept_at("unlinkat", dirfd, path));
    return REAL("unlinkat", int (*)(int, const char*, int))(dirfd, path, flags);
}

#define FD_CALL(name, params, args)             \
    int name params {                           \
        FAIL_IF(fault_intercept_fd(#name, fd)); \
        return REAL(#name, int(*) params) args; \
    }
FD_CALL(fsync, (int fd), (fd))
FD_CALL(syncfs, (int fd), (fd))
FD_CALL(sync_file_range, (int fd, off_t offset, off_t count, unsigned int flags), (fd, offset, count, flags))
FD_CALL(fchmod, (int fd, mode_t mode), (fd, mode))
FD_CALL(fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
FD_CALL(futimens, (int fd, const struct timespec times[2]), (fd, times))
FD_CALL(fremovexattr, (int fd, const char* attribute), (fd, attribute))
FD_CALL(fsetxattr, (int fd, const char* attribute, const void* value, size_t size, int flags),
        (fd, attribute, value, size, flags))

ssize_t fgetxattr(int fd, const char* attribute, void* value, size_t size) {
    FAIL_IF(fault_intercept_fd("fgetxattr", fd));
    return REAL("fgetxattr", ssize_t(*)(int, const char*, void*, size_t))(fd, attribute, value, size);
}

ssize_t flistxattr(int fd, char* list, size_t size) {
    FAIL_IF(fault_intercept_fd("flistxattr", fd));
    return REAL("flistxattr", ssize_t(*)(int, char*, size_t))(fd, list, size);
}

ssize_t copy_file_range(int from, off64_t* from_offset, int to, off64_t* to_offset, size_t length, unsigned int flags) {
    FAIL_IF(fault_intercept_fd("copy_file_range", to));
    return REAL("copy_file_range", ssize_t(*)(int, off64_t*, int, off64_t*, size_t, unsigned int))(
        from, from_offset, to, to_offset, length, flags);
}

/* Every command the tool gives takes one argument; a long carries an int
 * alike here. */
int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    const long argument = va_arg(args, long);
    va_end(args);
    FAIL_IF(fault_intercept_fd("fcntl", fd));
    return REAL("fcntl", int (*)(int, int, ...))(fd, command, argument);
}

/* The spawn functions return the error number instead of setting errno. */
#define SPAWN_SETUP_CALL(name, params, args)                         \
    int name params {                                                \
        const int fault = fault_intercept(#name, NULL);              \
        return fault != 0 ? fault : REAL(#name, int(*) params) args; \
    }
SPAWN_SETUP_CALL(posix_spawn_file_actions_init, (posix_spawn_file_actions_t * actions), (actions))
SPAWN_SETUP_CALL(posix_spawn_file_actions_addopen,
                 (posix_spawn_file_actions_t * actions, int fd, const char* path, int flags, mode_t mode),
                 (actions, fd, path, flags, mode))
SPAWN_SETUP_CALL(posix_spawn_file_actions_adddup2, (posix_spawn_file_actions_t * actions, int fd, int to),
                 (actions, fd, to))
SPAWN_SETUP_CALL(posix_spawn_file_actions_addfchdir_np, (posix_spawn_file_actions_t * actions, int fd), (actions, fd))
SPAWN_SETUP_CALL(posix_spawnattr_init, (posix_spawnattr_t * attributes), (attributes))
SPAWN_SETUP_CALL(posix_spawnattr_setflags, (posix_spawnattr_t * attributes, short flags), (attributes, flags))
SPAWN_SETUP_CALL(posix_spawnattr_setsigmask, (posix_spawnattr_t * attributes, const sigset_t* mask), (attributes, mask))

int posix_spawn(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    char about[FAULT_PATH_LENGTH] = "";
    for (char* const* a = argv; a != NULL && *a != NULL; ++a) {
        if (a != argv) {
            strncat(about, " ", sizeof about - strlen(about) - 1);
        }
        strncat(about, *a, sizeof about - strlen(about) - 1);
    }
    const int fault = fault_intercept("posix_spawn", about);
    if (fault != 0) {
        return fault;
    }
    fault_race_at_spawn();
    return REAL("posix_spawn", int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                                       char* const[], char* const[]))(pid, file, actions, attributes, argv, envp);
}

pid_t waitpid(pid_t pid, int* status, int options) {
    const int fault = fault_intercept("waitpid", NULL);
    const pid_t result = REAL("waitpid", pid_t(*)(pid_t, int*, int))(pid, status, options);
    if (result > 0) {
        fault_race_after_wait();
    }
    if (fault != 0 && result > 0) {
        errno = fault;
        return -1;
    }
    return result;
}

/* The pipe an mv's words go to, the descriptor that tells it has ended,
 * and the wait on both. */
int pipe2(int fds[2], int flags) {
    FAIL_IF(fault_intercept("pipe2", NULL));
    return REAL("pipe2", int (*)(int*, int))(fds, flags);
}

int pidfd_open(pid_t pid, unsigned int flags) {
    FAIL_IF(fault_intercept("pidfd_open", NULL));
    return REAL("pidfd_open", int (*)(pid_t, unsigned int))(pid, flags);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    FAIL_IF(fault_intercept("poll", NULL));
    fault_race_at_wait();
    return REAL("poll", int (*)(struct pollfd*, nfds_t, int))(fds, count, timeout);
}

int kill(pid_t pid, int signal_number) {
    FAIL_IF(fault_intercept("kill", NULL));
    return REAL("kill", int (*)(pid_t, int))(pid, signal_number);
}

/* The move window's watch. */
int inotify_init1(int flags) {
    FAIL_IF(fault_intercept("inotify_init1", NULL));
    return REAL("inotify_init1", int (*)(int))(flags);
}

int inotify_add_watch(int fd, const char* path, uint32_t mask) {
    FAIL_IF(fault_intercept("inotify_add_watch", path));
    return REAL("inotify_add_watch", int (*)(int, const char*, uint32_t))(fd, path, mask);
}

int inotify_rm_watch(int fd, int watch) {
    FAIL_IF(fault_intercept("inotify_rm_watch", NULL));
    return REAL("inotify_rm_watch", int (*)(int, int))(fd, watch);
}

int sigpending(sigset_t* set) {
    FAIL_IF(fault_intercept("sigpending", NULL));
    return REAL("sigpending", int (*)(sigset_t*))(set);
}

int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
    FAIL_IF(fault_intercept("sigprocmask", NULL));
    return REAL("sigprocmask", int (*)(int, const sigset_t*, sigset_t*))(how, set, old);
}

int sigaction(int signal_number, const struct sigaction* action, struct sigaction* old) {
    FAIL_IF(fault_intercept("sigaction", NULL));
    return REAL("sigaction", int (*)(int, const struct sigaction*, struct sigaction*))(signal_number, action, old);
}
