#include <cstdio>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/process_setup.h"
#include "replace/file_replacement.h"
#include "replace/messages.h"
#include "translate/run_options.h"

namespace {

int translate_files(const char* mode_word, const run_options& options, char* const files[], int count) {
    // Every message of the run starts with the mode word as typed.
    const reporter say(mode_word);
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

// Until the filter and --info are there, their command lines are read and
// answered as such, and nothing is touched.
int not_built_yet() {
    std::fputs("eolfix: not built yet\n", stderr);
    return EXIT_USAGE;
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
    case request_kind::filter:
    case request_kind::info_of_files:
    case request_kind::info_of_standard_input:
        return not_built_yet();
    case request_kind::translate_files:
        break;
    }
    return translate_files(argv[1], options, argv + asked.first_file, argc - asked.first_file);
}
