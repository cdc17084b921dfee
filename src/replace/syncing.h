#pragma once

// Whether translations and the directories they are moved into are synced
// to the disk. Always, but in a build made to measure what the syncing
// costs (the benchmark's EOLFIX_NO_SYNC).
#ifdef EOLFIX_NO_SYNC
constexpr bool SYNC_TO_DISK = false;
#else
constexpr bool SYNC_TO_DISK = true;
#endif
