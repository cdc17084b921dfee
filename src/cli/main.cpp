#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/process_setup.h"
#include "jobs/check.h"
#include "jobs/contents_report.h"
#include "jobs/file_replacement.h"
#include "jobs/filter.h"
#include "jobs/job_options.h"
#include "jobs/messages.h"
#include "jobs/run_tally.h"
#include "translate/run_options.h"

namespace {

void translate_files(const reporter& say, const run_options& options, const job_options& jobs, char* const files[],
                     int count, run_tally& tally) {
    file_replacements replacements(options, jobs, say, tally);
    // A failure that leaves the run in doubt stops it: the files after it
    // are not touched.
    for (int i = 0; i < count && replacements.translate(files[i]); ++i) {
    }
    // The moves still waiting are made, and all of them are on the disk,
    // before the run says anything by its status, the fatal ways out too.
    replacements.finish();
}

// No mode word: the messages of --info begin with the tool's name.
constexpr const char* INFO_SPEAKER = "eolfix";

void describe_files(char* const files[], int count, run_tally& tally) {
    const reporter say(INFO_SPEAKER);
    for (int i = 0; i < count && !tally.ended; ++i) {
        tally.note(describe_file(files[i], say));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    prepare_process();
    run_options options;
    job_options jobs;
    const request asked = read_command_line(argc, argv, options, jobs);
    run_tally tally;
    switch (asked.kind) {
    case request_kind::help:
        return write_help();
    case request_kind::version:
        return write_version();
    case request_kind::usage_error:
        write_usage_error(asked.reason);
        return EXIT_USAGE;
    case request_kind::info_of_files:
        describe_files(argv + asked.first_file, argc - asked.first_file, tally);
        return exit_status(tally, true);
    case request_kind::info_of_standard_input:
        tally.note(describe_standard_input(reporter(INFO_SPEAKER)));
        return exit_status(tally, true);
    case request_kind::filter:
    case request_kind::translate_files:
        break;
    }
    // Every message of the run starts with the mode word as typed. A filter
    // that meets a refusal has cut its text short: that is said, -q or not.
    const bool filtering = asked.kind == request_kind::filter && !jobs.check_only;
    const reporter say(argv[1], jobs.quiet && !filtering);
    if (jobs.check_only && asked.kind == request_kind::filter) {
        check_standard_input(options, say, tally);
    } else if (jobs.check_only) {
        check_files(argv + asked.first_file, argc - asked.first_file, options, say, tally);
    } else if (filtering) {
        tally.note(filter_standard_input(options, say));
    } else {
        translate_files(say, options, jobs, argv + asked.first_file, argc - asked.first_file, tally);
    }
    return exit_status(tally, jobs.check_only);
}
