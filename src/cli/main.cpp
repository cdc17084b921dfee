#include <optional>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/process_setup.h"
#include "replace/file_replacement.h"
#include "replace/messages.h"
#include "translate/run_options.h"

int main(int argc, char* argv[]) {
    prepare_process();
    if (const std::optional<int> status = answer_help_or_version(argc, argv)) {
        return *status;
    }
    run_options options;
    const int first_file = parse_command_line(argc, argv, options);
    if (first_file == 0) {
        print_usage();
    }
    // Every message of the run starts with the mode word as typed.
    const reporter say(argv[1], options.quiet);
    file_replacements files(options, say);
    int status = EXIT_DONE;
    for (int i = first_file; i < argc && status == EXIT_DONE; ++i) {
        // A failure that leaves the run in doubt stops it: the files after
        // it are not touched.
        status = exit_status_for(files.translate(argv[i]));
    }
    // The moves still waiting are made, and all of them are on the disk,
    // before the run says anything by its status, the fatal ways out too.
    const int at_end = exit_status_for(files.finish());
    return status != EXIT_DONE ? status : at_end;
}
