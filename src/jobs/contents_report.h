#pragma once

#include "jobs/messages.h"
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
// written as it is and the line ends with NUL. Returns unchanged when the
// line was written.
file_outcome describe_file(const char* name, bool null_ended, const reporter& say);

// The same of standard input, read to its end as it comes, under the name
// "-".
file_outcome describe_standard_input(bool null_ended, const reporter& say);
