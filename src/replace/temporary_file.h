#pragma once

#include <string>

// The temporary file that a file's translation is written to: made beside
// the file, so that the move onto the file's name is a rename within one
// directory (atomic, no copy, never a moment without the file), and
// reachable only by whoever can reach the file. Until it is handed over or
// kept on purpose, an interrupt removes it, and so does the destructor.
class temporary_file {
public:
    temporary_file() = default;
    ~temporary_file();
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    // Makes a new file from the directory part of target followed by
    // XXXXXX, never an existing name. Returns 0, or the errno of the
    // failure (name() is then the pattern).
    int create(const char* target);

    // Closes the descriptor written through, where some file systems report
    // a write that failed late, and holds another one on the same file for
    // the checks around the move (open, its inode cannot be reused). Returns
    // 0, or the errno of the failure.
    int finish_writing();

    int fd() const { return fd_; }
    const char* name() const { return name_.c_str(); }

    // Removes it: the translation is not wanted.
    void remove();
    // Leaves it where it is, and no interrupt removes it any more: it is
    // kept for the user (a failed move, a run that stops part way), or mv
    // has moved it onto the file, or what now stands under its name is
    // another program's.
    void forget();

private:
    std::string name_;
    int fd_ = -1;
    bool registered_ = false;
};

// The pattern a temporary file beside target is made from: "docs/notes.txt"
// gives "docs/XXXXXX", "notes.txt" gives "XXXXXX".
std::string temporary_pattern(const char* target);
