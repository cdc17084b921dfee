#include "replace/move_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// What another program does to a name that the translation would undo or
// lose, and the halves of a rename, the tool's own among them.
constexpr std::uint32_t WATCHED = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MODIFY;

}  // namespace

bool move_watch::open_instance() {
    if (!tried_) {
        tried_ = true;
        instance_.reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    }
    return instance_.open();
}

int move_watch::watch(int directory) {
    if (!open_instance()) {
        return -1;
    }
    // The directory by its descriptor: the path it was reached by may lead
    // elsewhere by now.
    const std::string path = "/proc/self/fd/" + std::to_string(directory);
    const int watch = inotify_add_watch(instance_.get(), path.c_str(), WATCHED);
    if (watch < 0) {
        return -1;
    }
    const auto held = std::find_if(held_.begin(), held_.end(), [&](const held_watch& w) { return w.watch == watch; });
    if (held != held_.end()) {
        ++held->users;
    } else {
        held_.push_back({watch, 1});
    }
    return watch;
}

void move_watch::unwatch(int watch) {
    const auto held = std::find_if(held_.begin(), held_.end(), [&](const held_watch& w) { return w.watch == watch; });
    if (held == held_.end() || --held->users > 0) {
        return;
    }
    // The last one left unused stays, for the next file is most often in
    // the same directory: a new watch costs the kernel a pass over every
    // entry of the directory, and one per file would cost a directory of n
    // files n passes. Asked for again, the kernel answers the same watch at
    // the cost of a lookup. Its events meanwhile are for no open window.
    for (auto idle = held_.begin(); idle != held_.end();) {
        if (idle->users == 0 && idle->watch != watch) {
            (void)inotify_rm_watch(instance_.get(), idle->watch);
            idle = held_.erase(idle);
        } else {
            ++idle;
        }
    }
}

void move_watch::read_events(const std::function<void(const event&)>& each) {
    if (!instance_.open()) {
        return;
    }
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(instance_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // None waiting (EAGAIN); or they cannot be read, and then what
            // the checks saw is all there is.
            return;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event header;
            std::memcpy(&header, buffer + at, sizeof header);
            const char* const name = buffer + at + sizeof header;
            event seen{header.wd, header.mask, header.cookie,
                       header.len > 0 ? std::string(name, strnlen(name, header.len)) : std::string()};
            each(seen);
            at += static_cast<ssize_t>(sizeof header + header.len);
        }
    }
}
