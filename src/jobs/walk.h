#pragma once

#include <deque>
#include <string>

#include "jobs/file_job.h"

// A name found in a directory, and its type as the directory says
// (DT_UNKNOWN where it does not).
struct directory_entry {
    std::string name;
    unsigned char type;
};

// -r: a directory named stands for every regular file under it. The tree is
// walked depth first, the entries of each directory in byte order of their
// names, a subdirectory where its name falls. Each directory is opened
// relative to its parent's handle and without following a link, so a
// directory swapped for a link meanwhile leads nowhere; the files are then
// handed on by name, under the rules every named file has. Directories of
// version control met on the way (.git, .hg, .svn, .bzr, _darcs, CVS) are
// not entered; one named is walked. Links, devices, FIFOs and sockets met
// on the way are passed over without a word, as find -type f would.
class tree_walk {
public:
    // files must outlive this, and finish before it goes: it is handed
    // each file found, and each directory that cannot be opened, in turn.
    tree_walk(bool recursive, file_job& files) : recursive_(recursive), files_(files) {}

    // Hands on the name itself, or, under -r when it names a directory, the
    // name of each file under it: the directory named, a slash (unless it
    // ends with one) and the file's path below. False when the run ends.
    // A name handed on lives as long as this walk, or until MOST_IN_HAND
    // names later, whichever comes first: longer than the file can wait
    // for its move.
    bool each_file(const char* name);

private:
    bool walk(int directory, const std::string& path);
    bool walk_entry(int directory, const std::string& prefix, const directory_entry& found);
    const char* kept(std::string name);

    bool recursive_;
    file_job& files_;
    std::deque<std::string> names_;
};
