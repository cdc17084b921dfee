/*
 * The fault library, loaded into the tool with LD_PRELOAD by the tests. It
 * stands in front of exactly the file and process functions the tool
 * imports (a test fails the day the tool imports one more), counts the
 * calls of each, and can make the Nth call of one function fail with the
 * error number the table in fault_trace.c gives it, that call only or
 * every call from the Nth on. It can also race the tool once, as another
 * program would, at a chosen moment of its work (fault_races.c).
 *
 * Set by the test:
 *   EOLFIX_FAULT_MARKER   a file that gets one line per process that loaded
 *                         the library, so that a preload that did not take
 *                         fails the test instead of passing it
 *   EOLFIX_FAULT_TRACE    a file written at exit: every call made, in order,
 *                         with the path or descriptor's path it was about,
 *                         every failure caused, the files made, and the
 *                         descriptors still open at exit
 *   EOLFIX_FAULT_FUNCTION the function to fail (or, for a shutdown, the
 *                         function whose call is the moment), by name
 *   EOLFIX_FAULT_CALL     which of its calls (1 is the first)
 *   EOLFIX_FAULT_ONWARD   "1": every call from that one on fails too
 *   EOLFIX_FAULT_ABOUT    when set, only the calls about a path that holds
 *                         it are counted for EOLFIX_FAULT_CALL (and failed)
 *   EOLFIX_FAULT_ACTION, EOLFIX_FAULT_ACTION_PATH, EOLFIX_FAULT_ACTION_TARGET
 *                         a race: see fault_races.c
 *
 * The variables and LD_PRELOAD are taken out of the environment as soon as
 * the library is loaded, so the mv the tool starts runs without it: only
 * the tool's own calls are counted and failed.
 */
#pragma once

#define _GNU_SOURCE
#include <stddef.h>

enum { FAULT_PATH_LENGTH = 4096 };

typedef void (*fault_any_function)(void);
fault_any_function fault_real(const char* name);
#define REAL(name, type) ((type)fault_real(name))

/* Records a call about a path, a descriptor, or a path relative to a
 * directory's descriptor; returns the error number it is to fail with, or
 * 0. A call that is the moment of a shutdown shuts the file system down
 * first, and is not failed. */
int fault_intercept(const char* name, const char* about);
int fault_intercept_fd(const char* name, int fd);
int fault_intercept_at(const char* name, int dirfd, const char* path);

/* After a successful call that made a file, or a name for one: its path,
 * for the trace; for a file made without a name, the path its descriptor
 * shows. */
void fault_note_made(int dirfd, const char* path);
void fault_note_made_fd(int fd);

/* The path a descriptor is open on, as /proc shows it. */
void fault_describe_fd(int fd, char* out, size_t size);

/* The races, read from the environment once; true when the race takes a
 * call as its moment (EOLFIX_FAULT_FUNCTION and EOLFIX_FAULT_CALL, which it
 * then takes out of the environment). */
int fault_races_configure(void);
/* The moments a race may be run at. */
void fault_race_after_status(int dirfd, const char* path);
void fault_race_at_end_of_read(int fd);
void fault_race_after_listing(int fd);
void fault_race_at_spawn(void);
void fault_race_after_wait(void);
void fault_race_at_wait(void);
/* Shuts down the file system of the race's path when this is the moment
 * the test chose; called for every intercepted call. */
void fault_race_shutdown_if_due(const char* name, long call);
