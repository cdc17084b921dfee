#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/process_setup.h"
#include "replace/directory_syncs.h"
#include "replace/file_replacement.h"
#include "translate/run_options.h"

int main(int argc, char* argv[]) {
    prepare_process();
    run_options options;
    const int first_file = parse_command_line(argc, argv, options);
    if (first_file == 0) {
        print_usage();
    }
    directory_syncs syncs(options);
    int status = EXIT_DONE;
    for (int i = first_file; i < argc && status == EXIT_DONE; ++i) {
        // A failure that leaves the run in doubt stops it: the files after
        // it are not touched.
        status = exit_status_for(translate_file(options, argv[i], syncs));
    }
    // The moves made are on the disk before the run says anything by its
    // status, the fatal ways out included.
    return exit_status_after_syncs(status, syncs.sync_all());
}
