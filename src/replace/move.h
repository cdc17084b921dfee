#pragma once

// Runs "mv -- from to" without a shell between, so that no character of a
// name means anything but itself, and waits for it. True when mv ran and
// exited 0, or, when its status is lost, when it removed from.
bool move_onto(const char* from, const char* to);
