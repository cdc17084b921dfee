#pragma once

#include <cstddef>

// Translations waiting for their moves at most: enough that one sync of
// the disk's journal serves many of them, few enough that a program that
// opens one of the files for writing meanwhile waits only a moment.
constexpr std::size_t MOST_WAITING = 16;

// Files in hand at once, each with its lease and perhaps a temporary file
// under a name: those waiting, and the one being translated.
constexpr std::size_t MOST_IN_HAND = MOST_WAITING + 1;
