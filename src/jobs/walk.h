#pragma once

#include <deque>
#include <functional>
#include <string>

#include "jobs/messages.h"
#include "jobs/run_tally.h"

// -r: a directory named stands for every regular file under it. The tree is
// walked depth first, the entries of each directory in byte order of their
// names, a subdirectory where its name falls. Each directory is opened
// relative to its parent's handle and without following a link, so a
// directory swapped for a link meanwhile leads nowhere; the files are then
// handed on by name, under the rules every named file has. Directories of
// version control met on the way (.git, .hg, .svn, .bzr, _darcs, CVS) are
// not entered; one named is walked. Links, devices, FIFOs and sockets met
// on the way are passed over without a word, as find -type f would.
// A name found in a directory, and its type as the directory says
// (DT_UNKNOWN where it does not).
struct directory_entry {
    std::string name;
    unsigned char type;
};

class tree_walk {
public:
    // Takes one file's name; false when the run ends at it.
    using file_taker = std::function<bool(const char* name)>;

    // say and tally must outlive this; a directory that cannot be opened is
    // said there, and noted as a file that could not be judged.
    tree_walk(bool recursive, const reporter& say, run_tally& tally)
        : recursive_(recursive), say_(say), tally_(tally) {}

    // Hands take the name itself, or, under -r when it names a directory,
    // the name of each file under it: the directory named, a slash (unless
    // it ends with one) and the file's path below. False when the run ends.
    // A name handed on lives as long as this walk, or until MOST_IN_HAND
    // names later, whichever comes first: longer than the file can wait
    // for its move.
    bool each_file(const char* name, const file_taker& take);

private:
    bool walk(int directory, const std::string& path, const file_taker& take);
    bool walk_entry(int directory, const std::string& prefix, const directory_entry& found, const file_taker& take);
    bool cannot_open(const std::string& name, int error);
    const char* kept(std::string name);

    bool recursive_;
    const reporter& say_;
    run_tally& tally_;
    std::deque<std::string> names_;
};
