#pragma once

// A read or a write that failed while a text was copied, and the errno it
// failed with: the caller tells the user which file could not be read and
// which could not be written, and the two end a run differently.
struct io_failure {
    enum class side {
        source,  // a read of the source
        output,  // a hand-on to the output's sink
    } where;
    int error;
};
