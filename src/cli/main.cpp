#include <optional>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/process_setup.h"
#include "replace/file_replacement.h"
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
    for (int i = first_file; i < argc; ++i) {
        // A failure that leaves the run in doubt stops it: the files after
        // it are not touched.
        const int status = exit_status_for(translate_file(options, argv[i]));
        if (status != EXIT_DONE) {
            return status;
        }
    }
    // Files that were refused have been reported; the run itself succeeded.
    return EXIT_DONE;
}
