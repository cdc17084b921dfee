#include <cerrno>
#include <cstdio>
#include <new>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/process_setup.h"
#include "jobs/check.h"
#include "jobs/contents_report.h"
#include "jobs/file_replacement.h"
#include "jobs/filter.h"
#include "jobs/job_options.h"
#include "jobs/messages.h"
#include "jobs/run_summary.h"
#include "jobs/run_tally.h"
#include "jobs/walk.h"
#include "translate/io_failure.h"
#include "translate/run_options.h"

namespace {

// Each name, or under -r each file under it, handed to the walk's job in
// turn. A failure that leaves the run in doubt stops it: the files after it are not
// touched.
void hand_on(tree_walk& walk, char* const files[], int count) {
    for (int i = 0; i < count && walk.each_file(files[i]); ++i) {
    }
}

void translate_files(const reporter& say, const run_options& options, const job_options& jobs, char* const files[],
                     int count, run_tally& tally) {
    file_replacements replacements(options, jobs, say, tally);
    // The names the walk found live as long as it: past the last moves.
    tree_walk walk(jobs.recursive, replacements);
    hand_on(walk, files, count);
    // The moves still waiting are made, and all of them are on the disk,
    // before the run says anything by its status, the fatal ways out too.
    replacements.finish();
}

void check_files(const reporter& say, const run_options& options, const job_options& jobs, char* const files[],
                 int count, run_tally& tally) {
    file_checks checks(options, jobs, say, tally);
    tree_walk walk(jobs.recursive, checks);
    hand_on(walk, files, count);
    checks.finish();
}

// No mode word: the messages of --info begin with the tool's name.
constexpr const char* INFO_SPEAKER = "eolfix";

void describe_files(char* const files[], int count, bool null_ended, run_tally& tally) {
    const reporter say(INFO_SPEAKER);
    contents_report report(null_ended, say, tally);
    for (int i = 0; i < count && !tally.ended; ++i) {
        try {
            report.describe_file(files[i]);
        } catch (const std::bad_alloc&) {
            report.shortage(files[i]);
        }
    }
    report.finish();
}

void describe_standard_input(bool null_ended, run_tally& tally) {
    const reporter say(INFO_SPEAKER);
    contents_report report(null_ended, say, tally);
    report.describe_standard_input();
    report.finish();
}

int run(int argc, char* argv[]) {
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
        return asked.answers ? EXIT_TROUBLE : EXIT_USAGE;
    case request_kind::info_of_files:
        describe_files(argv + asked.first_file, argc - asked.first_file, jobs.null_ended, tally);
        return exit_status(tally, true);
    case request_kind::info_of_standard_input:
        describe_standard_input(jobs.null_ended, tally);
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
        check_standard_input(options, jobs, say, tally);
    } else if (jobs.check_only) {
        check_files(say, options, jobs, argv + asked.first_file, argc - asked.first_file, tally);
    } else if (filtering) {
        tally.note(filter_standard_input(options, jobs, say));
    } else {
        translate_files(say, options, jobs, argv + asked.first_file, argc - asked.first_file, tally);
    }
    if (jobs.verbose) {
        say_summary(say, tally, jobs.check_only);
    }
    return exit_status(tally, jobs.check_only);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!prepare_process()) {
        return EXIT_FAILED;
    }
    // Memory that ran out where no file was in hand (the command line, the
    // filter, the run's end): the run ends as for any shortage, what it
    // held dropped on the way out (a temporary file with it).
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: %s\n", argc > 1 ? argv[1] : INFO_SPEAKER, error_text(ENOMEM));
        return EXIT_FAILED;
    }
}
