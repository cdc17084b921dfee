/*
 * Builds a set of test inputs in a cycle of ten kinds and works out beside them what nocrs should
 * make of each. A turn adds one path, then a good pair, a refused file with its message, or just a
 * message. Messages are appended in path order, so expected_err can be compared whole with one run
 * over paths.
 */
#include "support/files_of_every_kind.h"

#include "support/fault_files.h"

namespace test_support {

files_of_every_kind make_files_of_every_kind(const std::string& dir, std::size_t count) {
    struct binary_byte {
        char byte;
        const char* shown;
    };
    // shown is the byte in hex, padded with a space to two places, as the message prints it.
    const std::vector<binary_byte> binary_bytes{
        {'\x01', " 1"}, {'\x05', " 5"}, {'\x80', "80"}, {'\xC1', "C1"}, {'\xFF', "FF"}};
    const std::string sub(1, '\x1A');

    files_of_every_kind files;
    std::string& expected_err = files.expected_err;
    std::vector<file_state>& refused = files.refused;
    std::vector<std::pair<file_state, std::string>>& good = files.good;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = dir + "/f" + std::to_string(i);
        const std::string n = std::to_string(i);
        files.paths.push_back(path);
        switch (i % 10) {
        case 0:  // Unix text stays as it is, but goes through all the same
            good.emplace_back(make_file(path, "unix " + n + "\nline\n"), "unix " + n + "\nline\n");
            break;
        case 1:  // MS-DOS
            good.emplace_back(make_file(path, "dos " + n + "\r\nline\r\n"), "dos " + n + "\nline\n");
            break;
        case 2:  // CP/M, padded
            good.emplace_back(make_file(path, record_padded("cpm " + n + "\r\nline\r\n")), "cpm " + n + "\nline\n");
            break;
        case 3:  // Macintosh, short: a lone CR is text
            good.emplace_back(make_file(path, "mac " + n + "\rline\r"), "mac " + n + "\rline\r");
            break;
        case 4:  // Macintosh, longer than a line may be
            refused.push_back(make_file(path, repeat(std::string(59, 'm') + "\r", 10)));
            expected_err += "nocrs: " + path + " has no linefeeds: try fromcr?\n";
            break;
        case 5: {
            // i / 10 is the round: f5 takes 01, f15 takes 05, and f55 is back at 01.
            const binary_byte& b = binary_bytes[(i / 10) % binary_bytes.size()];
            refused.push_back(make_file(path, "p\r\nq" + std::string(1, b.byte) + "r\r\ns\r\n"));
            expected_err += "nocrs: " + path + " is a binary file line=2 char =" + b.shown + "\n";
            break;
        }
        case 6:
            good.emplace_back(make_file(path, ""), "");
            break;
        case 7:
            // A directory has no bytes to compare, so it leaves just its path and message.
            make_dir(path);
            expected_err += "nocrs: " + path + " is not a regular file\n";
            break;
        case 8:
            // Nothing is created here, so opening the path fails.
            expected_err += "nocrs: " + path + ": No such file or directory\n";
            break;
        default:  // text with NULs and a SUB ending it early
            // The length 5 keeps the NUL and the space after it; without it the string would end
            // at nul.
            good.emplace_back(make_file(path, std::string("nul\0 ", 5) + n + "\r\n" + sub + "gone\r\n"),
                              "nul " + n + "\n");
            break;
        }
    }
    return files;
}

}  // namespace test_support
