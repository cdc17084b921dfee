#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "jobs/messages.h"
#include "jobs/run_tally.h"
#include "replace/file_outcome.h"

// eolfix --info: what a file holds, on one line of standard output:
//
//   printf("%7ju %7ju %7ju %s %s %s %s\n", crlf, lf, cr, bom, kind, last, name)
//
// crlf, lf and cr count the CR LF pairs, the LFs not after a CR and the CRs
// not before an LF, over the whole file, in bytes, or in code units after a
// UTF-16 mark; bom is "bom" when it begins with a UTF-8, UTF-16LE or
// UTF-16BE byte-order mark, else "-"; kind is the first that fits of
// "utf-16le" and "utf-16be" (a mark, and nocrs -8 takes it), "binary"
// (neither nocrs -a nor nocrs -a -8 takes it), "8-bit" (a byte 0x80 to
// 0xFF, or a UTF-8 mark), "long" (a line too long for nocrs -a) and
// "text"; last is "eol" when the text as -e sees it ends in an LF or a CR,
// "noeol" when in another, "-" when there is none. The file is read once,
// looked at and opened as a run would, and nothing of it changes, its
// access time neither where the system lets this user ask for that. A file
// named "-" is a file like any other. Under -z (null_ended) the name is
// written as it is and the line ends with NUL.
//
// The lines go out in the order of the files, whole, and before any message
// (so that both streams, sent to one file, keep their order); between
// messages they are held and written many at once, or a line at a time to
// a terminal, where someone watches them come. A line that cannot be
// written is a failure in its turn, as it would be written alone. tally is
// told what became of each file.
class contents_report {
public:
    // say and tally must outlive this.
    contents_report(bool null_ended, const reporter& say, run_tally& tally);

    void describe_file(const char* name);

    // The same of standard input, read to its end as it comes, under the
    // name "-".
    void describe_standard_input();

    // No memory left for name: said in its turn.
    void shortage(const char* name);

    // After the last file: the lines still held are written.
    void finish();

private:
    void describe_descriptor(int fd, const char* name, off_t known_size);
    // Said in its turn, after the lines before it.
    void told(const verdict& v);
    void hold(const std::string& line);
    void write_held();

    bool null_ended_;
    const reporter& say_;
    run_tally& tally_;
    bool line_at_a_time_;  // to a terminal, or once a line could not be written
    std::string held_;
    std::vector<std::size_t> line_ends_;  // in held_, past each line's last byte
};
