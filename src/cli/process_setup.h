#pragma once

// Puts the process in a known state before the first file: standard input,
// output and error open (on /dev/null where they came closed, so that no
// file the tool opens can take their numbers and receive its messages, but
// the wrong way round, so that a job that reads or writes there fails as on
// the closed descriptor),
// interrupts handled, lease breaks noted, and mv waited for whatever
// SIGCHLD came as; and the memory the run needs reserved: its stack grown
// now, and a spare set aside for the run's end, so that a shortage of
// memory later is a std::bad_alloc the job turns into its word and status,
// never a crash. False, said, when there is no room for that reserve.
bool prepare_process();
