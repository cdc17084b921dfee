#pragma once

// The byte rules' table (byte_rules.h) run by the real binary on real
// files, one file f in a directory of its own for each case: the file then
// holds the case's translation, or is left as it was with the refusal's
// message, and nothing is left beside it.

#include "support/byte_rules.h"
#include "support/tool_run.h"

namespace test_support {

// Each case of the byte rules, as run runs it on a file f of its own.
void expect_byte_rules(const tool_run& run);

}  // namespace test_support
