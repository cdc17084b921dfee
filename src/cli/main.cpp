#include "cli/command_line.h"
#include "cli/run_options.h"
#include "translate/file_replacement.h"

int main(int argc, char* argv[]) {
    run_options options;
    const int first_file = parse_command_line(argc, argv, options);
    if (first_file == 0) {
        print_usage();
    }
    for (int i = first_file; i < argc; ++i) {
        translate_file(options, argv[i]);
    }
    // Files that were refused have been reported; the run itself succeeded.
    return 0;
}
