/*
 * Builds each text twice, side by side, once with the line ends the source holds and once with
 * those the result must hold, then runs the tool on the first and compares its bytes with the
 * second. The texts depend on nothing but their arguments, so a failing case comes back the same.
 */
#include "support/large_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/checks.h"
#include "support/tool_run.h"

namespace test_support {

large_text varied_lines(const line_ends& ends, std::size_t total) {
    large_text t;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return seed >> 16;
    };
    while (t.input.size() < total) {
        std::string line(next() % 401, ' ');
        for (char& c : line) {
            const unsigned v = next() % 28;
            c = v < 26 ? static_cast<char>('a' + v) : (v == 26 ? ' ' : '\t');
        }
        t.input += line + ends.in;
        t.expected += line + ends.out;
    }
    t.input += "last";
    t.expected += "last";
    return t;
}

large_text lines_across_blocks(const line_ends& ends, bool align_output, std::size_t total) {
    const std::string aligned = align_output ? ends.out : ends.in;
    large_text t;
    const std::string first(127, 'f');
    t.input = first + ends.in;
    t.expected = first + ends.out;
    // Body and aligned end make 128 bytes together, so after the first 127 letters the ends start
    // at offsets 127, 255, 383 and so on. With a two-byte end the body is 126 letters: 127 + 2 +
    // 126 = 255.
    const std::string body(128 - aligned.size(), 'b');
    while (t.input.size() < total) {
        t.input += body + ends.in;
        t.expected += body + ends.out;
    }
    return t;
}

void expect_large_translation(const std::string& mode, const large_text& t) {
    scratch_dir dir;
    write_file(dir / "f", t.input);
    expect_outcome(run_tool(dir.path(), {mode, "f"}), 0, "");
    expect_same_bytes(read_file(dir / "f"), t.expected);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f"});
}

std::string describe(const line_ends& e) {
    std::string s = std::string(e.mode) + ":";
    for (const char* end : {e.in, e.out}) {
        s += " ";
        for (const char* c = end; *c != '\0'; ++c) {
            s += *c == '\r' ? "CR" : "LF";
        }
    }
    return s;
}

}  // namespace test_support
