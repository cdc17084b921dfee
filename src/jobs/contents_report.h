#pragma once

#include "replace/file_outcome.h"
#include "jobs/messages.h"

// eolfix --info: what a file holds, on one line of standard output:
//
//   printf("%7ju %7ju %7ju %s %s %s\n", crlf, lf, cr, bom, kind, name)
//
// crlf, lf and cr count the CR LF pairs, the LFs not after a CR and the CRs
// not before an LF, over the whole file; bom is "bom" when it begins with
// the UTF-8 byte-order mark, else "-"; kind is "text" when nocrs takes it
// as text, "8-bit" when only nocrs -8 does, else "binary". The file is
// looked at and opened as a run would, and nothing of it changes, its
// access time neither where the system lets this user ask for that. A file
// named "-" is a file like any other. Returns unchanged when the line was
// written.
file_outcome describe_file(const char* name, const reporter& say);

// The same of standard input, read to its end, under the name "-".
file_outcome describe_standard_input(const reporter& say);
