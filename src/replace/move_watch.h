#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "replace/descriptor.h"

// The directories of the files being moved, watched (inotify) from before
// a file's last check until its mv has ended: another program that renames
// or makes a file onto the name, removes it, changes its attributes or
// writes to it in that window does so unseen by the checks, and a rename
// opens nothing a lease would see. One instance for the run; a watch per
// directory, shared by the files in it, and the last one left unused kept
// for the next files (what it sees outside their windows is no change of
// theirs). Without one (no inotify, no room for a watch) the checks before
// the move are all there is.
class move_watch {
public:
    move_watch() = default;
    move_watch(const move_watch&) = delete;
    move_watch& operator=(const move_watch&) = delete;

    // Watches the directory open as directory; answers the watch, or -1
    // when there is none.
    int watch(int directory);
    // The file that asked for watch no longer needs it.
    void unwatch(int watch);

    // Readable when events wait; -1 without an instance.
    int fd() const { return instance_.get(); }

    // One thing the kernel saw in a watched directory: mask's IN_* bits,
    // cookie pairing a rename's two halves, and the name in the directory.
    // A lost event (the queue overflowed) comes as IN_Q_OVERFLOW, for every
    // watch.
    struct event {
        int watch;
        std::uint32_t mask;
        std::uint32_t cookie;
        std::string name;
    };
    // Hands every event waiting to each, without waiting for more.
    void read_events(const std::function<void(const event&)>& each);

private:
    bool open_instance();

    descriptor instance_;
    bool tried_ = false;
    struct held_watch {
        int watch;
        int users;
    };
    std::vector<held_watch> held_;
};
