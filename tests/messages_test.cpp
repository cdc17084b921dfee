// The per-file messages: in process, the text of a system error, the fixed
// text for a number the system has none for, and how a name is shown; and
// by the real binary, names that once showed alike.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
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
    // Text still buffered for standard error is pushed out first, while descriptor 2 still points
    // at the real one. Otherwise it could end up in the capture and be returned as part of the
    // message.
    std::fflush(stderr);
    // An unnamed temporary file, open for both writing and reading, so the message can be read
    // back through the same stream. It disappears when closed, which leaves nothing to clean up.
    std::FILE* capture = std::tmpfile();
    // Keeps a second descriptor for the real standard error, since the next step makes number 2
    // refer to the capture. Without it there would be no way back, and later test output would be
    // lost.
    const int saved = dup(2);
    // The switch is made at the descriptor, not the stream, so it catches the message whether it
    // is written through stderr or straight to descriptor 2.
    dup2(fileno(capture), 2);
    const reporter say("addcr");
    say.failure(name, error_number);
    // Must come before descriptor 2 is restored: a message still in the stream's buffer would
    // otherwise go to the real standard error, and the capture would be empty.
    std::fflush(stderr);
    dup2(saved, 2);
    // Descriptor 2 is the real standard error again, so the spare is closed; kept open, it would
    // use up one more descriptor at every call.
    close(saved);
    std::string text;
    // A duplicated descriptor shares its file offset with the original, so after the message was
    // written the capture stands at its end. Reading from there would give EOF at once and an
    // empty string.
    std::rewind(capture);
    // The int holds every byte value as well as EOF. In a signed char, a byte 0xFF in a name would
    // look like EOF and cut the text short.
    for (int c = 0; (c = std::getc(capture)) != EOF;) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(capture);
    return text;
}

// Each expected string is the whole line: the word given to the reporter, the name, the error's
// text and one newline. The first two numbers have a text of their own in the system; 99999 and -1
// lie above and below the range of known numbers, and both must give the same fixed text.
TEST(ReportFailure, UsesTheSystemTextOrAFixedOneForUnknownNumbers) {
    EXPECT_EQ(failure_text("notes.txt", ENOENT), "addcr: notes.txt: No such file or directory\n");
    EXPECT_EQ(failure_text("AbC123", EFBIG), "addcr: AbC123: File too large\n");
    EXPECT_EQ(failure_text("f", 99999), "addcr: f: Wobblenik: a New Error!\n");
    EXPECT_EQ(failure_text("f", -1), "addcr: f: Wobblenik: a New Error!\n");
}

struct shown_case {
    const char* what;
    // The raw bytes of the name. A literal is split where a hex digit follows a hex escape,
    // because the escape takes in all the hex digits after it: "a\x9b" and "2J" written together
    // would be read as the escape \x9b2.
    std::string name;
    // What must be printed, with the escapes spelled out as visible characters. An escaped byte
    // without a letter of its own becomes a backslash and three octal digits: 0x9b is 155, or 2*64
    // + 3*8 + 3, hence \233. A backslash in the name is doubled, which keeps it apart from one
    // that starts an escape.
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
    {"narrow no-break space U+202F, above RLO", "\xe2\x80\xaf", "\xe2\x80\xaf"},
    {"U+2065, between WJ's range and LRI's", "\xe2\x81\xa5", "\xe2\x81\xa5"},

    // Characters shown as nothing (Unicode's Cf, Zl and Zp), each beside
    // one that is shown, at the edges of their ranges, and at both ends of
    // the table.
    {"soft hyphen U+00AD, the first", "a\xc2\xadz", "a\\302\\255z"},
    {"not sign U+00AC, below it", "a\xc2\xacz", "a\xc2\xacz"},
    {"registered sign U+00AE, above it", "a\xc2\xaez", "a\xc2\xaez"},
    {"Arabic number sign U+0600, a range's first", "a\xd8\x80z", "a\\330\\200z"},
    {"U+0605, that range's last", "a\xd8\x85z", "a\\330\\205z"},
    {"U+0606, above it", "a\xd8\x86z", "a\xd8\x86z"},
    {"Arabic letter mark U+061C", "a\xd8\x9cz", "a\\330\\234z"},
    {"Arabic semicolon U+061B, below it", "a\xd8\x9bz", "a\xd8\x9bz"},
    {"hair space U+200A, below ZWSP", "a\xe2\x80\x8az", "a\xe2\x80\x8az"},
    {"zero width space U+200B", "a\xe2\x80\x8bz", "a\\342\\200\\213z"},
    {"zero width joiner U+200D", "a\xe2\x80\x8dz", "a\\342\\200\\215z"},
    {"left-to-right mark U+200E", "a\xe2\x80\x8ez", "a\\342\\200\\216z"},
    {"right-to-left mark U+200F", "a\xe2\x80\x8fz", "a\\342\\200\\217z"},
    {"hyphen U+2010, above RLM", "a\xe2\x80\x90z", "a\xe2\x80\x90z"},
    {"hyphenation point U+2027, below LS", "a\xe2\x80\xa7z", "a\xe2\x80\xa7z"},
    {"line separator U+2028", "a\xe2\x80\xa8z", "a\\342\\200\\250z"},
    {"paragraph separator U+2029", "a\xe2\x80\xa9z", "a\\342\\200\\251z"},
    {"medium mathematical space U+205F, below WJ", "a\xe2\x81\x9fz", "a\xe2\x81\x9fz"},
    {"word joiner U+2060", "a\xe2\x81\xa0z", "a\\342\\201\\240z"},
    {"invisible plus U+2064, below U+2065", "a\xe2\x81\xa4z", "a\\342\\201\\244z"},
    {"U+206A, above PDI", "a\xe2\x81\xaaz", "a\\342\\201\\252z"},
    {"nominal digit shapes U+206F", "a\xe2\x81\xafz", "a\\342\\201\\257z"},
    {"superscript zero U+2070, above it", "a\xe2\x81\xb0z", "a\xe2\x81\xb0z"},
    {"byte-order mark U+FEFF", "a\xef\xbb\xbfz", "a\\357\\273\\277z"},
    {"U+FEFE, below it", "a\xef\xbb\xbez", "a\xef\xbb\xbez"},
    {"interlinear annotation terminator U+FFFB", "a\xef\xbf\xbbz", "a\\357\\277\\273z"},
    {"object replacement character U+FFFC, above it", "a\xef\xbf\xbcz", "a\xef\xbf\xbcz"},
    {"musical begin beam U+1D173, in four bytes", "a\xf0\x9d\x85\xb3z", "a\\360\\235\\205\\263z"},
    {"U+1D172, below it", "a\xf0\x9d\x85\xb2z", "a\xf0\x9d\x85\xb2z"},
    {"language tag U+E0001", "a\xf3\xa0\x80\x81z", "a\\363\\240\\200\\201z"},
    {"tag latin capital A U+E0041", "a\xf3\xa0\x81\x81z", "a\\363\\240\\201\\201z"},
    {"cancel tag U+E007F, the last", "a\xf3\xa0\x81\xbfz", "a\\363\\240\\201\\277z"},
    {"U+E0080, above it", "a\xf3\xa0\x82\x80z", "a\xf3\xa0\x82\x80z"},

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

// Malformed UTF-8 is escaped byte by byte, and reading resumes at the next byte: in e6 c3 a9 the
// lead byte e6 becomes \346, while c3 a9 is still shown as a letter.
TEST(ShownName, EscapesWhatCouldMisleadAndShowsLettersAsTheyAre) {
    for (const shown_case& c : SHOWN_CASES) {
        // The name is passed as a C string, so a row with a NUL inside its name would be tested
        // only up to that NUL. A mismatch does not stop the loop; the label tells which row
        // failed.
        EXPECT_EQ(shown_name(c.name.c_str()), c.shown) << c.what;
    }
}

// Names that once showed alike, refused by the real binary in one run:
// each message tells which file it is about.
TEST(ShownName, TheToolsMessagesTellNamesThatOnceShowedAlike) {
    // The two lists run in parallel: shown[i] is the expected form of names[i], so they must have
    // the same length.
    struct alike_case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::string> shown;
    };
    const std::vector<alike_case> cases = {
        {"a newline, and a backslash and an n", {"a\nb", "a\\nb"}, {"a\\nb", "a\\\\nb"}},
        {"a zero width space, and none",
         {"notes\xe2\x80\x8b.txt", "notes.txt"},
         {"notes\\342\\200\\213.txt", "notes.txt"}},
    };
    for (const alike_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::scratch_dir dir;
        // The mode comes first, then the file names in the order they are added below.
        std::vector<std::string> args{"addcr"};
        std::string messages;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            // The second line holds the byte 0x01, which makes the tool refuse the file and report
            // line=2. The hex escape ends before the r, as that is not a hex digit.
            test_support::write_file(dir / c.names[i], "p\nq\x01r\n");
            args.push_back(c.names[i]);
            // Expected messages are joined in the order of the arguments, so the comparison also
            // requires the tool to report the files in that order.
            messages += "addcr: " + c.shown[i] + " is a binary file line=2 char = 1\n";
        }
        // The tool runs inside the scratch directory with bare names, so no directory path appears
        // in the messages. Refused files still leave the exit status at 0.
        test_support::expect_outcome(test_support::run_tool(dir.path(), args), 0, messages);
    }
}

}  // namespace
