#pragma once

#include "jobs/job_options.h"
#include "jobs/messages.h"
#include "replace/descriptor.h"
#include "replace/file_outcome.h"
#include "translate/io_failure.h"
#include "translate/run_options.h"

// "-" as the one file: the tool as a filter, for pipes and for git's clean
// and smudge filters. Standard input is translated to standard output as it
// comes: no temporary file, no mv, no times. A refusal stops the text where
// it stands, the lines before it already written, as any filter that stops
// part way; its message names the file "-". Under -v it says whether the
// text changed (translated) or not (unchanged), the translation held
// against the input as both go by.
file_outcome filter_standard_input(const run_options& options, const job_options& jobs, const reporter& say);
