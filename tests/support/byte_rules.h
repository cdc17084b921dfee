#pragma once

// The byte rules, case by case, in one table: the model checks itself
// against it, the in-process reader goes through it on every scan path and
// read size, and the real binary on real files.

#include <string>
#include <vector>

#include "support/translation_model.h"
#include "translate/run_options.h"

namespace test_support {

struct byte_rule_case {
    const char* what;
    const char* mode;    // the mode word, as typed
    const char* option;  // "-s", "-8", "-a -s"...: the words after the mode word, or "" for none
    std::string input;
    // How the text ended, on which line, the refused byte; and what the
    // translation wrote, padding included: for a refused text, what it had
    // written before it was refused (the tool throws that away and leaves
    // the file as it was).
    text_translation expected;

    bool refused() const { return is_refusal(expected.end); }
};

const std::vector<byte_rule_case>& byte_rule_cases();

// The options of the case's mode word and option, as the command line sets
// them. They point at the case's mode word.
run_options options_of(const byte_rule_case& c);

// "nocrs -s on 'p\x8d\x8a'...": which case failed.
std::string describe(const byte_rule_case& c);

}  // namespace test_support
