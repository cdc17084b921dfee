/*
 * Turns each row of the byte rules' table into one run of the tool and checks its messages, the
 * file's bytes and the directory's contents. The caller's run serves as a template, and a refused
 * case gets its expected message from how its text ended.
 */
#include "support/byte_rules_on_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/translation_model.h"
#include "translate/line_reader.h"

namespace test_support {

namespace {

// What the user sees of a text that is refused: the file as it was, and
// this message.
std::string refusal_message(const byte_rule_case& c) {
    if (c.expected.end == chunk_end::too_long) {
        return std::string(c.mode) + ": f has no linefeeds: try fromcr?\n";
    }
    if (c.expected.end == chunk_end::byte_order_mark) {
        return std::string(c.mode) + ": f begins with a byte-order mark: try -8\n";
    }
    if (c.expected.end == chunk_end::not_utf8) {
        return std::string(c.mode) + ": f is not UTF-8 text; left as it is\n";
    }
    // Any other refusal counts as binary. %2X pads to two places with a space, so byte 0x01 ends
    // the message as "char = 1".
    char message[80];
    std::snprintf(message, sizeof message, "%s: f is a binary file line=%lld char =%2X\n", c.mode,
                  static_cast<long long>(c.expected.line_number), c.expected.refused_byte);
    return message;
}

}  // namespace

void expect_byte_rules(const tool_run& run) {
    for (const byte_rule_case& c : byte_rule_cases()) {
        SCOPED_TRACE(describe(c));
        scratch_dir dir;
        write_file(dir / "f", c.input);
        // A fresh copy for each case: its directory and arguments are replaced, and run's other
        // settings carry over.
        tool_run each = run;
        each.cwd = dir.path();
        each.args = {c.mode};
        for (const std::string& word : option_words(c.option)) {
            each.args.push_back(word);
        }
        each.args.emplace_back("f");
        expect_outcome(run_tool(each), 0, c.refused() ? refusal_message(c) : "");
        // For a refused case expected.output holds only what was written before the refusal, so
        // the file is compared with its input instead.
        expect_same_bytes(read_file(dir / "f"), c.refused() ? c.input : c.expected.output);
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f"});
    }
}

}  // namespace test_support
