#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/process_setup.h"
#include "replace/contents_report.h"
#include "replace/file_replacement.h"
#include "replace/messages.h"
#include "replace/standard_input.h"
#include "translate/run_options.h"

namespace {

int translate_files(const reporter& say, const run_options& options, char* const files[], int count) {
    file_replacements replacements(options, say);
    int status = EXIT_DONE;
    for (int i = 0; i < count && status == EXIT_DONE; ++i) {
        // A failure that leaves the run in doubt stops it: the files after
        // it are not touched.
        status = exit_status_for(replacements.translate(files[i]));
    }
    // The moves still waiting are made, and all of them are on the disk,
    // before the run says anything by its status, the fatal ways out too.
    const int at_end = exit_status_for(replacements.finish());
    return status != EXIT_DONE ? status : at_end;
}

int describe_files(char* const files[], int count) {
    // No mode word: the messages begin with the tool's name.
    const reporter say("eolfix");
    int status = EXIT_DONE;
    for (int i = 0; i < count; ++i) {
        const file_outcome outcome = describe_file(files[i], say);
        status = worse_status(status, exit_status_for(outcome));
        if (stops_the_run(outcome)) {
            break;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    prepare_process();
    run_options options;
    const request asked = read_command_line(argc, argv, options);
    switch (asked.kind) {
    case request_kind::help:
        return write_help();
    case request_kind::version:
        return write_version();
    case request_kind::usage_error:
        write_usage_error(asked.reason);
        return EXIT_USAGE;
    case request_kind::info_of_files:
        return describe_files(argv + asked.first_file, argc - asked.first_file);
    case request_kind::info_of_standard_input: {
        char standard_input[] = "-";
        char* const files[] = {standard_input};
        return describe_files(files, 1);
    }
    case request_kind::filter:
    case request_kind::translate_files:
        break;
    }
    // Every message of the run starts with the mode word as typed.
    const reporter say(argv[1], options.quiet);
    if (asked.kind == request_kind::filter) {
        return exit_status_for(filter_standard_input(options, say));
    }
    return translate_files(say, options, argv + asked.first_file, argc - asked.first_file);
}
