// The per-file messages, in process: the text of a system error, and the
// fixed text for a number the system has none for.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "replace/messages.h"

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

}  // namespace
