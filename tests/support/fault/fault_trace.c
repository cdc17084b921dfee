/* Counting, failing and tracing the tool's calls. */
/* First: it asks for the GNU interfaces before any system header. */
#include "fault.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Counts calls by function name, decides which of them is to fail, and keeps a text record of it
   all. load() runs first, copying the settings out of the environment; until it ends by setting
   configured, the intercept and note functions do nothing. The descriptor and directory variants
   first turn their arguments into a path, then hand over to fault_intercept, which counts the
   call, records it and returns an error number or 0. The note functions add lines to the same
   buffer. unload() appends the open descriptors and writes the buffer out. */
enum { NAME_MAX_LENGTH = 64 };

static int configured;
static char trace_path[FAULT_PATH_LENGTH];
static char fault_function[NAME_MAX_LENGTH];
/* An unset or empty setting parses to 0, which matches no call by itself because counts start at
   1. With fault_onward set, 0 selects every counted call of the function. */
static long fault_call;
static int fault_onward;
/* Only the calls about a path holding this count towards fault_call. */
static char fault_about[FAULT_PATH_LENGTH];
/* Kept apart from the totals in counters. If openat is called about a/x, b/x and a/y with
   fault_about "a/", the third call is number 2 here, so a fault_call of 2 picks it. */
static long fault_about_calls;

/* The trace grows in memory and is written once, at exit: writing it as it
 * goes would need a descriptor of its own, which a test of the tool's
 * descriptors would count. */
static char* trace;
/* The buffer is not NUL-terminated; this length alone marks where the text ends. */
static size_t trace_length;
static size_t trace_capacity;

struct counter {
    /* The pointer is stored, not the text, so a name handed to fault_intercept must stay valid and
       unchanged until exit. */
    const char* name;
    long calls;
};

static struct counter counters[64];
static size_t counter_count;

/* The one place each function's error number is stated: what the system
 * says for the most likely failure of that call (for the spawn functions,
 * the number they return). */
static const struct {
    const char* name;
    int error;
} ERRORS[] = {
    {"open", EACCES},
    {"openat", EACCES},
    {"openat2", EACCES},
    {"read", EIO},
    {"pread", EIO},
    {"write", ENOSPC},
    {"close", EIO},
    {"fstat", EIO},
    {"fstatat", EACCES},
    {"statx", EIO},
    {"readlinkat", EIO},
    {"getcwd", EACCES},
    {"getdents64", EIO},
    {"memfd_create", EMFILE},
    {"lseek", EIO},
    {"fsync", EIO},
    {"syncfs", EIO},
    {"sync_file_range", EIO},
    {"fchmod", EPERM},
    {"fchown", EPERM},
    {"futimens", EPERM},
    {"fgetxattr", EIO},
    {"fsetxattr", ENOSPC},
    {"fremovexattr", EPERM},
    {"flistxattr", ENOTSUP},
    {"copy_file_range", EIO},
    {"fcntl", EMFILE},
    {"faccessat", ENOENT},
    {"unlinkat", EIO},
    {"linkat", ENOSPC},
    {"posix_spawn_file_actions_init", ENOMEM},
    {"posix_spawn_file_actions_addopen", ENOMEM},
    {"posix_spawn_file_actions_adddup2", ENOMEM},
    {"posix_spawn_file_actions_addfchdir_np", ENOMEM},
    {"posix_spawnattr_init", ENOMEM},
    {"posix_spawnattr_setflags", EINVAL},
    {"posix_spawnattr_setsigmask", EINVAL},
    {"posix_spawn", EAGAIN},
    {"waitpid", ECHILD},
    {"pipe2", EMFILE},
    {"pidfd_open", EMFILE},
    {"poll", ENOMEM},
    {"sigpending", EFAULT},
    {"read_events", EIO},
    {"kill", EPERM},
    {"inotify_init1", EMFILE},
    {"inotify_add_watch", ENOSPC},
    {"inotify_rm_watch", EINVAL},
    {"sigaction", EINVAL},
    {"sigprocmask", EINVAL},
};

/* Whole names are compared, so posix_spawn cannot pick up the row of
   posix_spawn_file_actions_init. The lookup happens only once a call has been chosen to fail, so a
   missing row aborts then and not on ordinary calls. */
static int error_for(const char* name) {
    for (size_t i = 0; i < sizeof ERRORS / sizeof ERRORS[0]; ++i) {
        if (strcmp(name, ERRORS[i].name) == 0) {
            return ERRORS[i].error;
        }
    }
    abort(); /* an interposer without its row */
}

/* RTLD_NEXT searches the objects loaded after this library, so the result is the definition behind
   the interposer and calling it does not come back here. */
fault_any_function fault_real(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        abort();
    }
    /* The generic function type, which any function pointer may be cast
     * to and from; dlsym's object pointer is copied into it. */
    fault_any_function g;
    memcpy(&g, &f, sizeof g);
    return g;
}

static void append(const char* text, size_t length) {
    if (trace_length + length + 1 > trace_capacity) {
        /* Capacity doubles from 4096: with 4090 bytes held, adding 10 needs 4101 and so grows the
           buffer to 8192. The first realloc gets NULL and acts as malloc. */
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
        /* The backslash is doubled so that a name holding a backslash and an n stays distinct from
           one holding a newline. */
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
    /* A 65th distinct name aborts instead of going uncounted. */
    if (counter_count == sizeof counters / sizeof counters[0]) {
        abort();
    }
    counters[counter_count].name = name;
    counters[counter_count].calls = 1;
    ++counter_count;
    return 1;
}

void fault_describe_fd(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    /* readlink adds no terminator, so one byte is held back for it; a longer target is cut. A
       descriptor that cannot be resolved is written as, say, "fd 7". */
    const ssize_t n = readlink(link, out, size - 1);
    if (n < 0) {
        snprintf(out, size, "fd %d", fd);
    } else {
        out[n] = '\0';
    }
}

int fault_intercept(const char* name, const char* about) {
    if (!configured) {
        return 0;
    }
    /* The recording below may change errno, so the value found on entry is put back. The chosen
       error is only returned; setting errno from it is left to the caller. */
    const int saved = errno;
    const long n = next_call(name);
    append_text("call ");
    append_text(name);
    append_text(" ");
    append_number(n);
    append_text(" ");
    append_escaped(about != NULL ? about : "");
    append_text("\n");
    /* Runs after the call's line is in the trace and before its failure is decided, with the total
       count and not the filtered one. */
    fault_race_shutdown_if_due(name, n);
    long chosen = n;
    if (fault_about[0] != '\0' && strcmp(name, fault_function) == 0) {
        /* A call about another path gets 0, which the test below rules out, and does not advance
           the filtered count. */
        chosen = about != NULL && strstr(about, fault_about) != NULL ? ++fault_about_calls : 0;
    }
    /* With fault_call 3, only the third call fails; with fault_onward as well, the third and all
       later ones do. */
    const int fail = strcmp(name, fault_function) == 0 && chosen > 0 &&
                     (chosen == fault_call || (fault_onward && chosen > fault_call));
    const int error = fail ? error_for(name) : 0;
    if (fail) {
        append_text("fail ");
        append_text(name);
        append_text(" ");
        /* The total count again, so this line carries the same number as its "call" line even when
           fault_about picked the call. */
        append_number(n);
        append_text(" ");
        append_number(error);
        append_text("\n");
    }
    errno = saved;
    return error;
}

int fault_intercept_fd(const char* name, int fd) {
    /* fault_intercept would return 0 as well; testing here saves the readlink. */
    if (!configured) {
        return 0;
    }
    char about[FAULT_PATH_LENGTH];
    fault_describe_fd(fd, about, sizeof about);
    return fault_intercept(name, about);
}

static void path_at(int dirfd, const char* path, char* out, size_t size) {
    /* These paths are kept as the caller wrote them. Otherwise the directory's path is put in
       front: a descriptor on /tmp/w with "a" gives "/tmp/w/a". */
    if (path == NULL || path[0] == '/' || dirfd == AT_FDCWD) {
        snprintf(out, size, "%s", path != NULL ? path : "");
        return;
    }
    fault_describe_fd(dirfd, out, size);
    /* strncat's limit leaves out the terminator it adds, hence the extra 1; a path too long is
       cut. */
    strncat(out, "/", size - strlen(out) - 1);
    strncat(out, path, size - strlen(out) - 1);
}

int fault_intercept_at(const char* name, int dirfd, const char* path) {
    if (!configured) {
        return 0;
    }
    char about[FAULT_PATH_LENGTH];
    path_at(dirfd, path, about, sizeof about);
    return fault_intercept(name, about);
}

void fault_note_made(int dirfd, const char* path) {
    if (configured) {
        char made[FAULT_PATH_LENGTH];
        /* Joined as in fault_intercept_at, so both lines name the path alike. No call is counted. */
        path_at(dirfd, path, made, sizeof made);
        append_text("made ");
        append_escaped(made);
        append_text("\n");
    }
}

void fault_note_made_fd(int fd) {
    if (configured) {
        char made[FAULT_PATH_LENGTH];
        fault_describe_fd(fd, made, sizeof made);
        append_text("made ");
        append_escaped(made);
        append_text("\n");
    }
}

static void copy_setting(const char* variable, char* out, size_t size) {
    /* Copied because load() unsets the variables afterwards. Unset and empty come out the same. */
    const char* value = getenv(variable);
    snprintf(out, size, "%s", value != NULL ? value : "");
}

__attribute__((constructor)) static void load(void) {
    char marker[FAULT_PATH_LENGTH];
    char number[32];
    char onward[8];
    copy_setting("EOLFIX_FAULT_MARKER", marker, sizeof marker);
    copy_setting("EOLFIX_FAULT_TRACE", trace_path, sizeof trace_path);
    /* A race at a call takes the function and the call as its moment. */
    const int race_at_call = fault_races_configure();
    copy_setting("EOLFIX_FAULT_FUNCTION", fault_function, sizeof fault_function);
    copy_setting("EOLFIX_FAULT_CALL", number, sizeof number);
    copy_setting("EOLFIX_FAULT_ONWARD", onward, sizeof onward);
    copy_setting("EOLFIX_FAULT_ABOUT", fault_about, sizeof fault_about);
    fault_call = strtol(number, NULL, 10);
    fault_onward = strcmp(onward, "1") == 0;
    for (const char* const* v =
             (const char* const[]){"LD_PRELOAD", "EOLFIX_FAULT_MARKER", "EOLFIX_FAULT_TRACE", "EOLFIX_FAULT_FUNCTION",
                                   "EOLFIX_FAULT_CALL", "EOLFIX_FAULT_ONWARD", "EOLFIX_FAULT_ABOUT",
                                   "EOLFIX_FAULT_ACTION", "EOLFIX_FAULT_ACTION_PATH", "EOLFIX_FAULT_ACTION_TARGET",
                                   NULL};
         *v != NULL; ++v) {
        /* Programs started later with this environment neither preload the library nor see its
           settings. This has to follow the copying above. */
        unsetenv(*v);
    }

    /* Written whether or not a trace is wanted; O_APPEND lets several processes add their lines to
       one file. */
    if (marker[0] != '\0') {
        char exe[FAULT_PATH_LENGTH];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[n < 0 ? 0 : n] = '\0';
        /* The 64 spare bytes hold the fixed words and the process number, so even the longest path
           fits and length is the true size of the line. */
        char line[FAULT_PATH_LENGTH + 64];
        const int length = snprintf(line, sizeof line, "loaded %ld %s\n", (long)getpid(), exe);
        const int fd =
            REAL("open", int (*)(const char*, int, ...))(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!REAL("write", ssize_t(*)(int, const void*, size_t))(fd, line, (size_t)length);
            REAL("close", int (*)(int))(fd);
        }
    }
    /* Calls are counted for a trace, or for a race at a call. */
    configured = trace_path[0] != '\0' || race_at_call;
}

/* Destructors run on a normal exit; a process ended by _exit or a signal leaves no trace file. */
__attribute__((destructor)) static void unload(void) {
    if (!configured || trace_path[0] == '\0') {
        return;
    }
    /* From here the intercept and note functions do nothing, so the closing work below is not
       recorded as calls of the tool. */
    configured = 0;
    /* Counted before the trace is opened, the directory's own descriptor
     * left out; each one beyond the standard three is named. */
    long open_fds = -1;
    char named[FAULT_PATH_LENGTH * 4] = "";
    DIR* d = opendir("/proc/self/fd");
    if (d != NULL) {
        /* The count stays -1 if the directory cannot be opened, which sets that case apart from no
           open descriptors. */
        open_fds = 0;
        const struct dirent* e;
        while ((e = readdir(d)) != NULL) {
            const int fd = atoi(e->d_name);
            /* atoi turns "." and ".." into 0, so they are skipped by their first character and not
               taken for descriptor 0. */
            if (e->d_name[0] == '.' || fd == dirfd(d)) {
                continue;
            }
            ++open_fds;
            if (fd > 2) {
                char target[FAULT_PATH_LENGTH];
                fault_describe_fd(fd, target, sizeof target);
                /* Each name brings its own leading space, so descriptors 0 to 2 and one on /tmp/x
                   give "fds 4 /tmp/x". When named is full, further names are cut but the count
                   remains complete. */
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
    /* One write may take only part of the buffer, so the rest is offered again; an error or a zero
       return ends the loop with the trace cut short. */
    while (done < trace_length) {
        const ssize_t n = real_write(fd, trace + done, trace_length - done);
        if (n <= 0) {
            break;
        }
        done += (size_t)n;
    }
    REAL("close", int (*)(int))(fd);
}
