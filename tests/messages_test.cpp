// The per-file messages: in process, the text of a system error, the fixed
// text for a number the system has none for, and how a name is shown; and
// by the real binary, two names that once showed alike.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "jobs/messages.h"
#include "support/checks.h"
#include "support/tool_run.h"

namespace {

// A failure's message goes to standard error; catch it in a file.
std::string failure_text(const char* name, int error_number) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    const reporter say("addcr");
    say.failure(name, error_number);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c = 0; (c = std::getc(capture)) != EOF;) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(capture);
    return text;
}

TEST(ReportFailure, UsesTheSystemTextOrAFixedOneForUnknownNumbers) {
    EXPECT_EQ(failure_text("notes.txt", ENOENT), "addcr: notes.txt: No such file or directory\n");
    EXPECT_EQ(failure_text("AbC123", EFBIG), "addcr: AbC123: File too large\n");
    EXPECT_EQ(failure_text("f", 99999), "addcr: f: Wobblenik: a New Error!\n");
    EXPECT_EQ(failure_text("f", -1), "addcr: f: Wobblenik: a New Error!\n");
}

struct shown_case {
    const char* what;
    std::string name;
    std::string shown;
};

// Each group holds names that a shown form could confuse: a byte and the
// text of its escape, a character and one just outside the escaped range.
const std::vector<shown_case> SHOWN_CASES = {
    {"plain", "notes.txt", "notes.txt"},
    {"space and punctuation", "my file (2)~.txt", "my file (2)~.txt"},

    {"newline", "a\nb", "a\\nb"},
    {"backslash then n", "a\\nb", "a\\\\nb"},
    {"tab", "a\tb", "a\\tb"},
    {"backslash then t", "a\\tb", "a\\\\tb"},
    {"ESC", "\x1b[31mred", "\\e[31mred"},
    {"backslash then e", "\\e[31mred", "\\\\e[31mred"},
    {"SOH", "a\x01", "a\\001"},
    {"backslash then 001", "a\\001", "a\\\\001"},
    {"CR", "a\rb", "a\\015b"},
    {"unit separator, the last below space", "\x1f", "\\037"},
    {"DEL", "a\x7f", "a\\177"},
    {"a lone backslash", "\\", "\\\\"},

    {"C1 CSI as a raw byte",
     "a\x9b"
     "2J",
     "a\\2332J"},
    {"C1 NEL as a raw byte", "\x85", "\\205"},
    {"C1 U+0080 in UTF-8", "\xc2\x80", "\\302\\200"},
    {"C1 CSI U+009B in UTF-8",
     "a\xc2\x9b"
     "2J",
     "a\\302\\2332J"},
    {"C1 U+009F in UTF-8", "\xc2\x9f", "\\302\\237"},
    {"no-break space U+00A0, just above C1",
     "a\xc2\xa0"
     "b",
     "a\xc2\xa0"
     "b"},

    {"LRE U+202A", "\xe2\x80\xaa", "\\342\\200\\252"},
    {"RLO U+202E",
     "txt.\xe2\x80\xae"
     "exe",
     "txt.\\342\\200\\256exe"},
    {"LRI U+2066", "\xe2\x81\xa6", "\\342\\201\\246"},
    {"PDI U+2069", "\xe2\x81\xa9", "\\342\\201\\251"},
    {"paragraph separator U+2029, below LRE", "\xe2\x80\xa9", "\xe2\x80\xa9"},
    {"narrow no-break space U+202F, above RLO", "\xe2\x80\xaf", "\xe2\x80\xaf"},
    {"U+2065, below LRI", "\xe2\x81\xa5", "\xe2\x81\xa5"},
    {"U+206A, above PDI", "\xe2\x81\xaa", "\xe2\x81\xaa"},

    {"Latin letters", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
    {"CJK", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
    {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"U+0800, the first of three bytes", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"U+10000, the first of four bytes", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
    {"U+10FFFF, the last", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},

    {"overlong slash in two bytes", "\xc0\xaf", "\\300\\257"},
    {"overlong in two bytes from C1", "\xc1\xbf", "\\301\\277"},
    {"overlong in three bytes", "\xe0\x80\xaf", "\\340\\200\\257"},
    {"overlong in four bytes", "\xf0\x80\x80\xaf", "\\360\\200\\200\\257"},
    {"the first surrogate", "\xed\xa0\x80", "\\355\\240\\200"},
    {"the last surrogate", "\xed\xbf\xbf", "\\355\\277\\277"},
    {"U+D7FF, below the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
    {"lead byte F5", "\xf5\x80\x80\x80", "\\365\\200\\200\\200"},
    {"FE and FF", "\xfe\xff", "\\376\\377"},
    {"a lone continuation byte",
     "a\xa9"
     "b",
     "a\\251b"},
    {"Latin-1 e acute", "caf\xe9", "caf\\351"},
    {"two bytes of three, at the end", "\xe6\x97", "\\346\\227"},
    {"two bytes of three, then text", "\xe6\x97x", "\\346\\227x"},
    {"a lead byte, then a whole letter", "\xe6\xc3\xa9", "\\346\xc3\xa9"},
    {"three bytes of four, then a newline", "\xf0\x9f\x98\n", "\\360\\237\\230\\n"},
};

TEST(ShownName, EscapesWhatCouldMisleadAndShowsLettersAsTheyAre) {
    for (const shown_case& c : SHOWN_CASES) {
        EXPECT_EQ(shown_name(c.name.c_str()), c.shown) << c.what;
    }
}

// A name with a newline and a name with a backslash and an n, refused by
// the real binary in one run: each message tells which file it is about.
TEST(ShownName, TheToolsMessagesTellANewlineFromABackslashAndAnN) {
    test_support::scratch_dir dir;
    for (const char* name : {"a\nb", "a\\nb"}) {
        test_support::write_file(dir / name, "p\nq\x01r\n");
    }
    test_support::expect_outcome(test_support::run_tool(dir.path(), {"addcr", "a\nb", "a\\nb"}), 0,
                                 "addcr: a\\nb is a binary file line=2 char = 1\n"
                                 "addcr: a\\\\nb is a binary file line=2 char = 1\n");
}

}  // namespace
