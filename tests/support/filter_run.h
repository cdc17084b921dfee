#pragma once

// The tool as a filter: standard input a pipe, standard output kept.

#include <string>
#include <vector>

#include "support/fault_files.h"
#include "support/tool_run.h"

namespace test_support {

// Runs args in a workspace of its own, input on a pipe to standard input.
inline tool_result run_filter(const std::vector<std::string>& args, const std::string& input) {
    workspace ws;
    tool_run run;
    run.cwd = ws.work;
    run.args = args;
    run.input_pipe = input;
    return run_tool(run);
}

}  // namespace test_support
