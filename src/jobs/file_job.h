#pragma once

// What each name of a run is handed to, one at a time in command-line (and
// walk) order: the run's replacements, or the check. The walk of -r knows
// only this.
class file_job {
public:
    // The named file, in its turn. False when the run ends here: the names
    // after it are not handed on.
    virtual bool take(const char* name) = 0;

    // A name that could not be opened to be looked into (a directory -r
    // meets), said and counted in its turn, as a file that could not be
    // judged. False when the run ends here (no descriptor or memory left).
    virtual bool cannot_open(const char* name, int error) = 0;

protected:
    file_job() = default;
    ~file_job() = default;
    file_job(const file_job&) = default;
    file_job& operator=(const file_job&) = default;
};
