#pragma once

#include <string>

#include "replace/descriptor.h"
#include "translate/io_failure.h"

// Where a named file lives: the directory that holds its name, opened once,
// and the name's last component. Every later step (the status, the open,
// the temporary file, the checks around the move, the move itself) is
// taken relative to that directory, so that no path is resolved twice: a
// directory renamed or swapped for a link meanwhile cannot redirect a step.
class file_place {
public:
    enum class opened {
        opened,
        untrusted_link,  // a link in the directory part, or a ".." after it, leads out of its owner's files: not opened
    };

    // Opens the directory part of name ("docs/" of "docs/notes.txt", the
    // current directory for "notes.txt"), one component at a time, reading
    // each link on the way itself: a link owned by a user other than root
    // and the one running the tool is followed only into a directory that
    // same user owns, and a ".." after it may not climb out of the
    // directory it led to. A name that ends in a slash names its directory's
    // entry ".", so that it is looked at as the directory it is.
    // A failure is on the directory.
    or_failure<opened> open(const char* name);

    // The directory's descriptor, for the *at calls.
    int directory() const { return directory_.get(); }
    // Whether the descriptor can be synced and read; when the directory may
    // be searched but not read, it is held as a path only.
    bool directory_readable() const { return readable_; }
    const char* leaf() const { return leaf_.c_str(); }

    // How messages name a file of this directory: the directory as the user
    // gave it, then leaf ("docs/aB3xYz"; "aB3xYz" for the current one).
    std::string shown_in_directory(const std::string& leaf) const { return prefix_ + leaf; }
    // How messages name the directory itself: "docs", "." or "/".
    std::string shown_directory() const;

private:
    std::string prefix_;  // the directory part as given, with its slash
    std::string leaf_;
    descriptor directory_;
    bool readable_ = false;
};
