#pragma once

// Puts the process in a known state before the first file: standard input,
// output and error open (on /dev/null where they came closed, so that no
// file the tool opens can take their numbers and receive its messages),
// interrupts handled, lease breaks noted, and mv waited for whatever
// SIGCHLD came as.
void prepare_process();
