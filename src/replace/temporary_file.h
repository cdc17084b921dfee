#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "replace/file_place.h"
#include "translate/io_failure.h"

// The temporary file that a file's translation is written to: made beside
// the file, so that the move onto the file's name is a rename within one
// directory (atomic, no copy, never a moment without the file), and
// reachable only by whoever can reach the file.
//
// Where the file system allows, it has no name while it is written and
// synced: nothing of it can be left behind by a crash, a kill or a power
// cut, and several translations can wait for their moves without showing.
// It gets a six-character name of its own only for the move, or when it is
// kept for the user. Elsewhere it is made under such a name at once. While
// it has a name and has not ended one of the ways below, an interrupt
// removes it, and so does the destructor.
class temporary_file {
public:
    temporary_file() = default;
    ~temporary_file();
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    // Makes a new file in place's directory, readable and writable by its
    // owner alone: unnamed where it can be, else under a new six-character
    // name.
    std::optional<io_failure> create(const file_place& place);
    bool made() const { return fd_ >= 0; }
    // Its status as it was made: its owner, group and inode.
    const struct stat& made_status() const { return made_; }

    // Whether it has a name in the directory.
    bool named() const { return !leaf_.empty(); }
    // Gives an unnamed file a new six-character name, never an existing
    // one. Call with the interrupts held (interrupts_held), so that a
    // signal never finds a name it does not know of.
    std::optional<io_failure> name_it();

    // Appends bytes. The disk starts writing them out in large pieces as
    // they come, so that the sync before the move mostly waits for work
    // already under way.
    std::optional<io_failure> write(const unsigned char* bytes, std::size_t count);
    // Appends the first count bytes of the file open as source, by the file
    // system itself where it can (some share the blocks, and then it is
    // free). A failure is the source's or the temporary file's.
    std::optional<io_failure> copy_from(int source, std::int64_t count);
    // Starts writing out whatever has not been handed to the disk yet.
    void start_writeback();
    // Waits until the file's bytes and attributes are on the disk.
    std::optional<io_failure> sync() const;

    int fd() const { return fd_; }
    const char* leaf() const { return leaf_.c_str(); }
    // As messages name it: in the file's directory, as the user gave it;
    // DIR/XXXXXX while it has no name (or was never made).
    const char* name() const { return shown_.c_str(); }

    // The ways it ends. discard: removed, the translation is not wanted.
    // keep: left where it is for the user (a failed move, a run that stops
    // part way), named first if it had no name, where it can be. moved: mv
    // has moved it onto the file. disown: what now stands under its name
    // is another program's, and is never touched. After any of them,
    // neither an interrupt nor the destructor removes anything.
    void discard();
    void keep();
    void moved() { unregister(); }
    void disown() { unregister(); }

private:
    template <typename Make>
    std::optional<io_failure> take_new_name(bool hold_signals, Make make);
    std::optional<io_failure> make_named();
    std::optional<io_failure> take_status();
    void wrote(std::uint64_t count);
    void unregister();

    std::string prefix_;  // how messages name the directory, with its slash
    std::string leaf_;
    std::string shown_;
    int directory_ = -1;  // the place's, which outlives this
    int fd_ = -1;
    int slot_ = -1;  // where a signal handler finds its name, while it has one of its own
    struct stat made_ {};
    std::uint64_t written_ = 0;
    std::uint64_t written_back_ = 0;  // the bytes written out so far begin at 0 and end here
};
