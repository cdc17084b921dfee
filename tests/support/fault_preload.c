/*
 * Loaded into the tool with LD_PRELOAD by the fault tests. It stands in front
 * of the file and process functions the tool calls, counts the calls of each,
 * and can make the Nth call of one function fail with the error number the
 * system gives for that kind of failure, either that call only or every call
 * from the Nth on.
 *
 * Set by the test:
 *   EOLFIX_FAULT_MARKER   a file that gets one line per process that loaded
 *                         the library, so that a preload that did not take
 *                         fails the test instead of passing it
 *   EOLFIX_FAULT_TRACE    a file written at exit: every call made, in order,
 *                         with the path or descriptor's path it was about,
 *                         every failure caused, and the descriptors still
 *                         open at exit
 *   EOLFIX_FAULT_FUNCTION the function to fail, by name
 *   EOLFIX_FAULT_CALL     which of its calls fails (1 is the first)
 *   EOLFIX_FAULT_ONWARD   "1": every call from that one on fails too
 *   EOLFIX_FAULT_ACTION   what another program does to a file, once, at a
 *                         moment of the tool's work, to race it:
 *                           fifo_after_stat   the name is replaced by a FIFO
 *                                             right after stat of it
 *                           append_at_end     a line is appended to the file
 *                                             when a read of it meets its end
 *                           directory_at_end  the name is moved aside and a
 *                                             directory made under it when a
 *                                             read of it meets its end
 *   EOLFIX_FAULT_ACTION_PATH  the file it is done to, as the tool names it
 *
 * The variables and LD_PRELOAD are taken out of the environment as soon as
 * the library is loaded, so the mv the tool starts runs without it: only
 * the tool's own calls are counted and failed.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

enum { NAME_MAX_LENGTH = 64, PATH_LENGTH = 4096 };

static int configured;
static char trace_path[PATH_LENGTH];
static char fault_function[NAME_MAX_LENGTH];
static long fault_call;
static int fault_onward;
static char action[NAME_MAX_LENGTH];
static char action_path[PATH_LENGTH];
static char action_fd_path[PATH_LENGTH]; /* action_path as a descriptor's path shows it */

/* The trace grows in memory and is written once, at exit: writing it as it
 * goes would need a descriptor of its own, which a test of the tool's
 * descriptors would count. */
static char* trace;
static size_t trace_length;
static size_t trace_capacity;

struct counter {
    const char* name;
    long calls;
};

static struct counter counters[64];
static size_t counter_count;

/* The generic function type, which any function pointer may be cast to and
 * from; dlsym's object pointer is copied into it, not converted. */
typedef void (*any_function)(void);

static any_function real(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        abort();
    }
    any_function g;
    memcpy(&g, &f, sizeof g);
    return g;
}

#define REAL(name, type) ((type)real(name))

static void append(const char* text, size_t length) {
    if (trace_length + length + 1 > trace_capacity) {
        size_t capacity = trace_capacity != 0 ? trace_capacity : 4096;
        while (trace_length + length + 1 > capacity) {
            capacity *= 2;
        }
        char* grown = realloc(trace, capacity);
        if (grown == NULL) {
            abort();
        }
        trace = grown;
        trace_capacity = capacity;
    }
    memcpy(trace + trace_length, text, length);
    trace_length += length;
}

static void append_text(const char* text) { append(text, strlen(text)); }

/* A name may hold any byte but NUL; one call is one line of the trace. */
static void append_escaped(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\\') {
            append("\\\\", 2);
        } else if (*c == '\n') {
            append("\\n", 2);
        } else {
            append(c, 1);
        }
    }
}

static void append_number(long n) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%ld", n);
    append_text(buffer);
}

static long next_call(const char* name) {
    for (size_t i = 0; i < counter_count; ++i) {
        if (strcmp(counters[i].name, name) == 0) {
            return ++counters[i].calls;
        }
    }
    if (counter_count == sizeof counters / sizeof counters[0]) {
        abort();
    }
    counters[counter_count].name = name;
    counters[counter_count].calls = 1;
    ++counter_count;
    return 1;
}

static void describe_fd(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, out, size - 1);
    if (n < 0) {
        snprintf(out, size, "fd %d", fd);
    } else {
        out[n] = '\0';
    }
}

/* The error each function fails with: what the system says for the most
 * likely failure of that call (for the spawn functions, the number they
 * return). */
static int error_for(const char* name) {
    static const struct {
        const char* prefix;
        int error;
    } errors[] = {
        {"open", EACCES},
        {"creat", EACCES},
        {"read", EIO},
        {"pread", EIO},
        {"write", ENOSPC},
        {"pwrite", ENOSPC},
        {"close", EIO},
        {"fstat", EIO},
        {"stat", EACCES},
        {"lstat", EACCES},
        {"fchmod", EPERM},
        {"chmod", EPERM},
        {"unlink", EIO},
        {"rename", EIO},
        {"mkstemp", EMFILE},
        {"mkostemp", EMFILE},
        {"fsync", EIO},
        {"fdatasync", EIO},
        {"ftruncate", EIO},
        {"lseek", EOVERFLOW},
        {"posix_fadvise", EINVAL},
        {"fdopen", ENOMEM},
        {"fwrite", ENOSPC},
        {"fflush", ENOSPC},
        {"ftello", EOVERFLOW},
        {"fclose", EIO},
        {"posix_spawn_file_actions", ENOMEM},
        {"posix_spawnattr", ENOMEM},
        {"posix_spawn", EAGAIN},
        {"waitpid", ECHILD},
        {"utimensat", EPERM},
        {"futimens", EPERM},
        {"sigaction", EINVAL},
        {"sigprocmask", EINVAL},
        {"fchown", EPERM},
        {"fcntl", EMFILE},
        {"fgetxattr", EIO},
        {"fsetxattr", ENOSPC},
        {"fremovexattr", EPERM},
        {"flistxattr", EIO},
        {"attr_copy_fd", EIO},
        {"copy_file_range", EIO},
    };
    for (size_t i = 0; i < sizeof errors / sizeof errors[0]; ++i) {
        if (strncmp(name, errors[i].prefix, strlen(errors[i].prefix)) == 0) {
            return errors[i].error;
        }
    }
    return EIO;
}

/* Records the call; returns the error number it is to fail with, or 0. */
static int intercept(const char* name, const char* about) {
    if (!configured) {
        return 0;
    }
    const int saved = errno;
    const long n = next_call(name);
    append_text("call ");
    append_text(name);
    append_text(" ");
    append_number(n);
    append_text(" ");
    append_escaped(about != NULL ? about : "");
    append_text("\n");
    const int fail = strcmp(name, fault_function) == 0 && (n == fault_call || (fault_onward && n > fault_call));
    const int error = fail ? error_for(name) : 0;
    if (fail) {
        append_text("fail ");
        append_text(name);
        append_text(" ");
        append_number(n);
        append_text(" ");
        append_number(error);
        append_text("\n");
    }
    errno = saved;
    return error;
}

static int intercept_fd(const char* name, int fd) {
    if (!configured) {
        return 0;
    }
    char about[PATH_LENGTH];
    describe_fd(fd, about, sizeof about);
    return intercept(name, about);
}

static int intercept_at(const char* name, int dirfd, const char* path) {
    if (!configured || path == NULL || path[0] == '/' || dirfd == AT_FDCWD) {
        return intercept(name, path);
    }
    char about[PATH_LENGTH];
    describe_fd(dirfd, about, sizeof about);
    strncat(about, "/", sizeof about - strlen(about) - 1);
    strncat(about, path, sizeof about - strlen(about) - 1);
    return intercept(name, about);
}

/* What follows a successful call that made something the trace should name. */
static void note(const char* what) {
    if (configured) {
        append_text("made ");
        append_escaped(what);
        append_text("\n");
    }
}

static void copy_setting(const char* variable, char* out, size_t size) {
    const char* value = getenv(variable);
    snprintf(out, size, "%s", value != NULL ? value : "");
}

__attribute__((constructor)) static void load(void) {
    char marker[PATH_LENGTH];
    char number[32];
    char onward[8];
    copy_setting("EOLFIX_FAULT_MARKER", marker, sizeof marker);
    copy_setting("EOLFIX_FAULT_TRACE", trace_path, sizeof trace_path);
    copy_setting("EOLFIX_FAULT_FUNCTION", fault_function, sizeof fault_function);
    copy_setting("EOLFIX_FAULT_CALL", number, sizeof number);
    copy_setting("EOLFIX_FAULT_ONWARD", onward, sizeof onward);
    copy_setting("EOLFIX_FAULT_ACTION", action, sizeof action);
    copy_setting("EOLFIX_FAULT_ACTION_PATH", action_path, sizeof action_path);
    if (action_path[0] != '\0' && realpath(action_path, action_fd_path) == NULL) {
        snprintf(action_fd_path, sizeof action_fd_path, "%s", action_path);
    }
    fault_call = strtol(number, NULL, 10);
    fault_onward = strcmp(onward, "1") == 0;
    for (const char* const* v =
             (const char* const[]){"LD_PRELOAD", "EOLFIX_FAULT_MARKER", "EOLFIX_FAULT_TRACE", "EOLFIX_FAULT_FUNCTION",
                                   "EOLFIX_FAULT_CALL", "EOLFIX_FAULT_ONWARD", "EOLFIX_FAULT_ACTION",
                                   "EOLFIX_FAULT_ACTION_PATH", NULL};
         *v != NULL; ++v) {
        unsetenv(*v);
    }

    if (marker[0] != '\0') {
        char exe[PATH_LENGTH];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[n < 0 ? 0 : n] = '\0';
        char line[PATH_LENGTH + 64];
        const int length = snprintf(line, sizeof line, "loaded %ld %s\n", (long)getpid(), exe);
        const int fd =
            REAL("open", int (*)(const char*, int, ...))(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!REAL("write", ssize_t(*)(int, const void*, size_t))(fd, line, (size_t)length);
            REAL("close", int (*)(int))(fd);
        }
    }
    configured = trace_path[0] != '\0';
}

__attribute__((destructor)) static void unload(void) {
    if (!configured) {
        return;
    }
    configured = 0;
    /* Counted before the trace is opened; the directory's own descriptor
     * is left out. */
    /* Counted before the trace is opened, the directory's own descriptor
     * left out; each one beyond the standard three is named. */
    long open_fds = -1;
    char named[PATH_LENGTH * 4] = "";
    DIR* d = opendir("/proc/self/fd");
    if (d != NULL) {
        open_fds = 0;
        const struct dirent* e;
        while ((e = readdir(d)) != NULL) {
            const int fd = atoi(e->d_name);
            if (e->d_name[0] == '.' || fd == dirfd(d)) {
                continue;
            }
            ++open_fds;
            if (fd > 2) {
                char target[PATH_LENGTH];
                describe_fd(fd, target, sizeof target);
                strncat(named, " ", sizeof named - strlen(named) - 1);
                strncat(named, target, sizeof named - strlen(named) - 1);
            }
        }
        closedir(d);
    }
    append_text("fds ");
    append_number(open_fds);
    append_escaped(named);
    append_text("\n");
    const int fd =
        REAL("open", int (*)(const char*, int, ...))(trace_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    ssize_t (*real_write)(int, const void*, size_t) = REAL("write", ssize_t(*)(int, const void*, size_t));
    size_t done = 0;
    while (done < trace_length) {
        const ssize_t n = real_write(fd, trace + done, trace_length - done);
        if (n <= 0) {
            break;
        }
        done += (size_t)n;
    }
    REAL("close", int (*)(int))(fd);
}

/* The action, when this is its moment; done with the real functions, as
 * another program would, and only once. */
static void act(const char* moment, const char* path) {
    if (action[0] == '\0' || strcmp(action, moment) != 0 || path == NULL ||
        (strcmp(path, action_path) != 0 && strcmp(path, action_fd_path) != 0)) {
        return;
    }
    action[0] = '\0';
    const int saved = errno;
    if (strcmp(moment, "fifo_after_stat") == 0) {
        REAL("unlink", int (*)(const char*))(action_path);
        mkfifo(action_path, 0644);
    } else if (strcmp(moment, "append_at_end") == 0) {
        const int fd = REAL("open", int (*)(const char*, int, ...))(action_path, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            static const char line[] = "a line written meanwhile\n";
            (void)!REAL("write", ssize_t(*)(int, const void*, size_t))(fd, line, sizeof line - 1);
            REAL("close", int (*)(int))(fd);
        }
    } else if (strcmp(moment, "directory_at_end") == 0) {
        char aside[PATH_LENGTH + 8];
        snprintf(aside, sizeof aside, "%s.aside", action_path);
        REAL("rename", int (*)(const char*, const char*))(action_path, aside);
        mkdir(action_path, 0755);
    }
    errno = saved;
}

static void act_on_fd(const char* moment, int fd) {
    if (action[0] == '\0') {
        return;
    }
    char path[PATH_LENGTH];
    describe_fd(fd, path, sizeof path);
    act(moment, path);
}

/* ------------------------------------------------------------------------
 * The functions. Each fails the way the system fails it: nothing done,
 * -1 and errno (or the error number returned, for the spawn functions);
 * close and fclose release the descriptor first, as Linux does when
 * close reports a late write error; waitpid reaps the child and then says
 * ECHILD, as it does when SIGCHLD is ignored. */

static mode_t mode_argument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_LIKE(name)                                                        \
    int name(const char* path, int flags, ...) {                               \
        va_list args;                                                          \
        va_start(args, flags);                                                 \
        const mode_t mode = mode_argument(flags, args);                        \
        va_end(args);                                                          \
        const int fault = intercept(#name, path);                              \
        if (fault != 0) {                                                      \
            errno = fault;                                                     \
            return -1;                                                         \
        }                                                                      \
        return REAL(#name, int (*)(const char*, int, ...))(path, flags, mode); \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                                  \
    int name(int dirfd, const char* path, int flags, ...) {                                \
        va_list args;                                                                      \
        va_start(args, flags);                                                             \
        const mode_t mode = mode_argument(flags, args);                                    \
        va_end(args);                                                                      \
        const int fault = intercept_at(#name, dirfd, path);                                \
        if (fault != 0) {                                                                  \
            errno = fault;                                                                 \
            return -1;                                                                     \
        }                                                                                  \
        return REAL(#name, int (*)(int, const char*, int, ...))(dirfd, path, flags, mode); \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

int creat(const char* path, mode_t mode) {
    const int fault = intercept("creat", path);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("creat", int (*)(const char*, mode_t))(path, mode);
}

ssize_t read(int fd, void* buffer, size_t count) {
    const int fault = intercept_fd("read", fd);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    const ssize_t got = REAL("read", ssize_t(*)(int, void*, size_t))(fd, buffer, count);
    if (got == 0) {
        act_on_fd("append_at_end", fd);
        act_on_fd("directory_at_end", fd);
    }
    return got;
}

#define PREAD_LIKE(name, offset_type)                                                               \
    ssize_t name(int fd, void* buffer, size_t count, offset_type offset) {                          \
        const int fault = intercept_fd(#name, fd);                                                  \
        if (fault != 0) {                                                                           \
            errno = fault;                                                                          \
            return -1;                                                                              \
        }                                                                                           \
        return REAL(#name, ssize_t(*)(int, void*, size_t, offset_type))(fd, buffer, count, offset); \
    }
PREAD_LIKE(pread, off_t)
PREAD_LIKE(pread64, off64_t)

/* A write of nothing does no I/O and cannot fail: it is not counted. */
ssize_t write(int fd, const void* buffer, size_t count) {
    const int fault = count != 0 ? intercept_fd("write", fd) : 0;
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("write", ssize_t(*)(int, const void*, size_t))(fd, buffer, count);
}

#define PWRITE_LIKE(name, offset_type)                                                                    \
    ssize_t name(int fd, const void* buffer, size_t count, offset_type offset) {                          \
        const int fault = intercept_fd(#name, fd);                                                        \
        if (fault != 0) {                                                                                 \
            errno = fault;                                                                                \
            return -1;                                                                                    \
        }                                                                                                 \
        return REAL(#name, ssize_t(*)(int, const void*, size_t, offset_type))(fd, buffer, count, offset); \
    }
PWRITE_LIKE(pwrite, off_t)
PWRITE_LIKE(pwrite64, off64_t)

int close(int fd) {
    const int fail = intercept_fd("close", fd);
    const int result = REAL("close", int (*)(int))(fd);
    if (fail != 0) {
        errno = fail;
        return -1;
    }
    return result;
}

#define FD_CALL(name, error, params, args)         \
    int name params {                              \
        const int fault = intercept_fd(#name, fd); \
        if (fault != 0) {                          \
            errno = error;                         \
            return -1;                             \
        }                                          \
        return REAL(#name, int(*) params) args;    \
    }
FD_CALL(fstat, EIO, (int fd, struct stat* st), (fd, st))
FD_CALL(fstat64, EIO, (int fd, struct stat64* st), (fd, st))
FD_CALL(fchmod, EPERM, (int fd, mode_t mode), (fd, mode))
FD_CALL(fsync, EIO, (int fd), (fd))
FD_CALL(fdatasync, EIO, (int fd), (fd))
FD_CALL(ftruncate, EIO, (int fd, off_t length), (fd, length))
FD_CALL(futimens, EPERM, (int fd, const struct timespec times[2]), (fd, times))
FD_CALL(fchown, EPERM, (int fd, uid_t owner, gid_t group), (fd, owner, group))
FD_CALL(fremovexattr, EPERM, (int fd, const char* attribute), (fd, attribute))
FD_CALL(fsetxattr, ENOSPC, (int fd, const char* attribute, const void* value, size_t size, int flags),
        (fd, attribute, value, size, flags))

ssize_t fgetxattr(int fd, const char* attribute, void* value, size_t size) {
    const int fault = intercept_fd("fgetxattr", fd);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("fgetxattr", ssize_t(*)(int, const char*, void*, size_t))(fd, attribute, value, size);
}

ssize_t flistxattr(int fd, char* list, size_t size) {
    const int fault = intercept_fd("flistxattr", fd);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("flistxattr", ssize_t(*)(int, char*, size_t))(fd, list, size);
}

/* libattr's copy of a file's extended attributes, as one call; only found
 * when the tool was built with libattr, and then it is loaded. */
int attr_copy_fd(const char* from_path, int from, const char* to_path, int to, int (*check)(const char*, void*),
                 void* context) {
    const int fault = intercept_fd("attr_copy_fd", to);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("attr_copy_fd", int (*)(const char*, int, const char*, int, int (*)(const char*, void*), void*))(
        from_path, from, to_path, to, check, context);
}

ssize_t copy_file_range(int from, off64_t* from_offset, int to, off64_t* to_offset, size_t length, unsigned int flags) {
    const int fault = intercept_fd("copy_file_range", to);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("copy_file_range", ssize_t(*)(int, off64_t*, int, off64_t*, size_t, unsigned int))(
        from, from_offset, to, to_offset, length, flags);
}

/* Every command takes one argument or none; a long carries an int or a
 * pointer alike here. */
#define FCNTL_LIKE(name)                                                   \
    int name(int fd, int command, ...) {                                   \
        va_list args;                                                      \
        va_start(args, command);                                           \
        const long argument = va_arg(args, long);                          \
        va_end(args);                                                      \
        const int fault = intercept_fd(#name, fd);                         \
        if (fault != 0) {                                                  \
            errno = fault;                                                 \
            return -1;                                                     \
        }                                                                  \
        return REAL(#name, int (*)(int, int, ...))(fd, command, argument); \
    }
FCNTL_LIKE(fcntl)
FCNTL_LIKE(fcntl64)

/* Advice only: it returns its error number and the program goes on. */
int posix_fadvise(int fd, off_t offset, off_t length, int advice) {
    const int fault = intercept_fd("posix_fadvise", fd);
    if (fault != 0) {
        return fault;
    }
    return REAL("posix_fadvise", int (*)(int, off_t, off_t, int))(fd, offset, length, advice);
}

off_t lseek(int fd, off_t offset, int whence) {
    const int fault = intercept_fd("lseek", fd);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("lseek", off_t(*)(int, off_t, int))(fd, offset, whence);
}

#define PATH_CALL(name, error, params, args)      \
    int name params {                             \
        const int fault = intercept(#name, path); \
        if (fault != 0) {                         \
            errno = error;                        \
            return -1;                            \
        }                                         \
        return REAL(#name, int(*) params) args;   \
    }
int stat(const char* path, struct stat* st) {
    const int fault = intercept("stat", path);
    if (fault != 0) {
        errno = EACCES;
        return -1;
    }
    const int result = REAL("stat", int (*)(const char*, struct stat*))(path, st);
    if (result == 0) {
        act("fifo_after_stat", path);
    }
    return result;
}
PATH_CALL(stat64, EACCES, (const char* path, struct stat64* st), (path, st))
PATH_CALL(lstat, EACCES, (const char* path, struct stat* st), (path, st))
PATH_CALL(lstat64, EACCES, (const char* path, struct stat64* st), (path, st))
PATH_CALL(chmod, EPERM, (const char* path, mode_t mode), (path, mode))
PATH_CALL(unlink, EIO, (const char* path), (path))

#define PATH_AT_CALL(name, error, params, args)             \
    int name params {                                       \
        const int fault = intercept_at(#name, dirfd, path); \
        if (fault != 0) {                                   \
            errno = error;                                  \
            return -1;                                      \
        }                                                   \
        return REAL(#name, int(*) params) args;             \
    }
PATH_AT_CALL(fstatat, EACCES, (int dirfd, const char* path, struct stat* st, int flags), (dirfd, path, st, flags))
PATH_AT_CALL(fstatat64, EACCES, (int dirfd, const char* path, struct stat64* st, int flags), (dirfd, path, st, flags))
PATH_AT_CALL(unlinkat, EIO, (int dirfd, const char* path, int flags), (dirfd, path, flags))
PATH_AT_CALL(utimensat, EPERM, (int dirfd, const char* path, const struct timespec times[2], int flags),
             (dirfd, path, times, flags))

int rename(const char* path, const char* to) {
    const int fault = intercept("rename", path);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("rename", int (*)(const char*, const char*))(path, to);
}

#define MKSTEMP_LIKE(name)                                   \
    int name(char* pattern) {                                \
        const int fault = intercept(#name, pattern);         \
        if (fault != 0) {                                    \
            errno = fault;                                   \
            return -1;                                       \
        }                                                    \
        const int fd = REAL(#name, int (*)(char*))(pattern); \
        if (fd >= 0) {                                       \
            note(pattern);                                   \
        }                                                    \
        return fd;                                           \
    }
MKSTEMP_LIKE(mkstemp)
MKSTEMP_LIKE(mkstemp64)

int mkostemp(char* pattern, int flags) {
    const int fault = intercept("mkostemp", pattern);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    const int fd = REAL("mkostemp", int (*)(char*, int))(pattern, flags);
    if (fd >= 0) {
        note(pattern);
    }
    return fd;
}

/* The stream functions the tool calls itself. What stdio does inside them
 * (its own read, write and close) is out of reach of any preload. */
FILE* fdopen(int fd, const char* mode) {
    const int fault = intercept_fd("fdopen", fd);
    if (fault != 0) {
        errno = fault;
        return NULL;
    }
    return REAL("fdopen", FILE * (*)(int, const char*))(fd, mode);
}

size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
    const int fault = size != 0 && count != 0 ? intercept_fd("fwrite", fileno(stream)) : 0;
    if (fault != 0) {
        errno = fault;
        return 0;
    }
    return REAL("fwrite", size_t(*)(const void*, size_t, size_t, FILE*))(buffer, size, count, stream);
}

int fflush(FILE* stream) {
    const int fault = stream != NULL ? intercept_fd("fflush", fileno(stream)) : 0;
    if (fault != 0) {
        errno = fault;
        return EOF;
    }
    return REAL("fflush", int (*)(FILE*))(stream);
}

off_t ftello(FILE* stream) {
    const int fault = intercept_fd("ftello", fileno(stream));
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("ftello", off_t(*)(FILE*))(stream);
}

int fclose(FILE* stream) {
    const int fail = intercept_fd("fclose", fileno(stream));
    const int result = REAL("fclose", int (*)(FILE*))(stream);
    if (fail != 0) {
        errno = fail;
        return EOF;
    }
    return result;
}

/* The spawn functions return the error number instead of setting errno. */
int posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) {
    const int fault = intercept("posix_spawn_file_actions_init", NULL);
    if (fault != 0) {
        return fault;
    }
    return REAL("posix_spawn_file_actions_init", int (*)(posix_spawn_file_actions_t*))(actions);
}

int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* actions, int fd, const char* path, int flags,
                                     mode_t mode) {
    const int fault = intercept("posix_spawn_file_actions_addopen", path);
    if (fault != 0) {
        return fault;
    }
    return REAL("posix_spawn_file_actions_addopen",
                int (*)(posix_spawn_file_actions_t*, int, const char*, int, mode_t))(actions, fd, path, flags, mode);
}

static void describe_argv(char* const argv[], char* out, size_t size) {
    out[0] = '\0';
    for (char* const* a = argv; a != NULL && *a != NULL; ++a) {
        if (a != argv) {
            strncat(out, " ", size - strlen(out) - 1);
        }
        strncat(out, *a, size - strlen(out) - 1);
    }
}

#define SPAWN_LIKE(name)                                                                                             \
    int name(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,                                \
             const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {                          \
        char about[PATH_LENGTH];                                                                                     \
        describe_argv(argv, about, sizeof about);                                                                    \
        const int fault = intercept(#name, about);                                                                   \
        if (fault != 0) {                                                                                            \
            return fault;                                                                                            \
        }                                                                                                            \
        return REAL(#name, int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, \
                                   char* const[], char* const[]))(pid, file, actions, attributes, argv, envp);       \
    }
SPAWN_LIKE(posix_spawn)
SPAWN_LIKE(posix_spawnp)

#define SPAWNATTR_LIKE(name, params, args)        \
    int name params {                             \
        const int fault = intercept(#name, NULL); \
        if (fault != 0) {                         \
            return fault;                         \
        }                                         \
        return REAL(#name, int(*) params) args;   \
    }
SPAWNATTR_LIKE(posix_spawnattr_init, (posix_spawnattr_t * attributes), (attributes))
SPAWNATTR_LIKE(posix_spawnattr_setflags, (posix_spawnattr_t * attributes, short flags), (attributes, flags))
SPAWNATTR_LIKE(posix_spawnattr_setpgroup, (posix_spawnattr_t * attributes, pid_t group), (attributes, group))
SPAWNATTR_LIKE(posix_spawnattr_setsigmask, (posix_spawnattr_t * attributes, const sigset_t* mask), (attributes, mask))

int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
    const int fault = intercept("sigprocmask", NULL);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("sigprocmask", int (*)(int, const sigset_t*, sigset_t*))(how, set, old);
}

/* The tool puts SIGCHLD back to its default before it starts mv. */
int sigaction(int signal_number, const struct sigaction* action, struct sigaction* old) {
    const int fault = intercept("sigaction", NULL);
    if (fault != 0) {
        errno = fault;
        return -1;
    }
    return REAL("sigaction", int (*)(int, const struct sigaction*, struct sigaction*))(signal_number, action, old);
}

pid_t waitpid(pid_t pid, int* status, int options) {
    const int fail = intercept("waitpid", NULL);
    const pid_t result = REAL("waitpid", pid_t(*)(pid_t, int*, int))(pid, status, options);
    if (fail != 0 && result > 0) {
        errno = fail;
        return -1;
    }
    return result;
}
