/*
 * Loaded with LD_PRELOAD into eolfix, and through the environment into the
 * mv it starts: writes a line with the monotonic time of each status, lease
 * and rename call to the file EOLFIX_PROBE_LOG names, so that bench/append_race
 * can tell how long a file goes unwatched between eolfix's last look at it
 * and mv's rename. Nothing is changed: every call goes on to the real one.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void note(const char* call) {
    const char* log = getenv("EOLFIX_PROBE_LOG");
    if (log == NULL) {
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[128];
    const int length =
        snprintf(line, sizeof line, "%d %lld.%09ld %s\n", (int)getpid(), (long long)now.tv_sec, now.tv_nsec, call);
    const int fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(log, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd >= 0) {
        (void)!write(fd, line, (size_t)length);
        ((int (*)(int))dlsym(RTLD_NEXT, "close"))(fd);
    }
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    note("fstatat");
    return REAL("fstatat", int (*)(int, const char*, struct stat*, int))(dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    note("fstatat");
    return REAL("fstatat64", int (*)(int, const char*, struct stat64*, int))(dirfd, path, st, flags);
}

int fstat(int fd, struct stat* st) {
    note("fstat");
    return REAL("fstat", int (*)(int, struct stat*))(fd, st);
}

int fstat64(int fd, struct stat64* st) {
    note("fstat");
    return REAL("fstat64", int (*)(int, struct stat64*))(fd, st);
}

int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
    note("statx");
    return REAL("statx", int (*)(int, const char*, int, unsigned, struct statx*))(dirfd, path, flags, mask, st);
}

int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    note("fcntl");
    return REAL("fcntl", int (*)(int, int, void*))(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    note("fcntl");
    return REAL("fcntl64", int (*)(int, int, void*))(fd, command, argument);
}

int rename(const char* from, const char* to) {
    note("rename");
    return REAL("rename", int (*)(const char*, const char*))(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    note("rename");
    return REAL("renameat", int (*)(int, const char*, int, const char*))(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    note("rename");
    return REAL("renameat2", int (*)(int, const char*, int, const char*, unsigned))(from_dir, from, to_dir, to, flags);
}
