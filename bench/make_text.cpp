// Writes the benchmark's text: lines of 0 to 100 printable ASCII bytes
// (lengths uniform), ended by CR LF or LF. The same size and seed always give
// the same lines, and the LF form is the CR LF form with each CR left out, so
// both inputs hold the same text. The generator is our own (not <random>'s
// distributions) because those may differ between standard libraries, and
// the data must be the same on every machine.
//
//   make_text crlf|lf BYTES SEED                 text to standard output
//   make_text crlf|lf BYTES SEED COUNT PREFIX    COUNT files PREFIX0001...,
//                                                each BYTES long
//
// BYTES is the size of the CR LF form; the LF form is shorter by the number
// of lines.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned MAX_LINE = 100;
constexpr std::size_t BUFFER_SIZE = 1 << 20;

// splitmix64: tiny, fast, and the same everywhere.
struct generator {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound) by rejection, so no length is favoured.
    unsigned below(unsigned bound) {
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
        for (;;) {
            const std::uint64_t value = next();
            if (value < limit) {
                return static_cast<unsigned>(value % bound);
            }
        }
    }
};

struct output {
    std::FILE* stream;
    const char* name;
    std::vector<char> buffer = std::vector<char>(BUFFER_SIZE);
    std::size_t used = 0;

    void flush() {
        if (used != 0 && std::fwrite(buffer.data(), 1, used, stream) != used) {
            std::fprintf(stderr, "make_text: %s: %s\n", name, std::strerror(errno));
            std::exit(1);
        }
        used = 0;
    }
    char* room(std::size_t length) {
        if (BUFFER_SIZE - used < length) {
            flush();
        }
        char* place = buffer.data() + used;
        used += length;
        return place;
    }
};

// Writes lines whose CR LF form is exactly BYTES long. Each line's bytes come
// from one 64-bit draw per eight bytes, mapped onto the 95 printable bytes.
void write_text(output& out, std::uint64_t bytes, bool crlf, generator& random) {
    std::uint64_t left = bytes;
    while (left >= 2) {
        unsigned length = random.below(MAX_LINE + 1);
        // The size comes out exact and the text still ends with a line end:
        // the last line takes what is left, and no single byte is left over,
        // which no whole CR LF line could fill.
        if (left < length + 2) {
            length = static_cast<unsigned>(left - 2);
        } else if (left == length + 3) {
            length = length > 0 ? length - 1 : 1;
        }
        char* place = out.room(length + 2);
        for (unsigned i = 0; i < length; i += 8) {
            std::uint64_t draw = random.next();
            for (unsigned j = i; j < length && j < i + 8; ++j) {
                place[j] = static_cast<char>(0x20 + (draw & 0xFF) % 95);
                draw >>= 8;
            }
        }
        std::size_t end = length;
        if (crlf) {
            place[end++] = '\r';
        }
        place[end++] = '\n';
        out.used -= (length + 2) - end;
        left -= length + 2;
    }
    // One byte short of a whole line end: a CR LF text cannot be that size.
    if (left == 1) {
        *out.room(1) = '\n';
    }
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: make_text crlf|lf BYTES SEED [COUNT PREFIX]\n"
                         "  BYTES is the size of the CR LF form; with COUNT, each of COUNT files\n"
                         "  PREFIX0001... gets BYTES\n");
    std::exit(2);
}

std::uint64_t number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        usage();
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        usage();
    }
    const std::string form = argv[1];
    if (form != "crlf" && form != "lf") {
        usage();
    }
    const bool crlf = form == "crlf";
    const std::uint64_t bytes = number(argv[2]);
    generator random{number(argv[3])};

    if (argc == 4) {
        output out{stdout, "standard output"};
        write_text(out, bytes, crlf, random);
        out.flush();
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "make_text: standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }

    const std::uint64_t count = number(argv[4]);
    for (std::uint64_t i = 1; i <= count; ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%04llu", static_cast<unsigned long long>(i));
        const std::string name = std::string(argv[5]) + suffix;
        std::FILE* stream = std::fopen(name.c_str(), "wb");
        if (stream == nullptr) {
            std::fprintf(stderr, "make_text: %s: %s\n", name.c_str(), std::strerror(errno));
            return 1;
        }
        output out{stream, name.c_str()};
        write_text(out, bytes, crlf, random);
        out.flush();
        if (std::fclose(stream) != 0) {
            std::fprintf(stderr, "make_text: %s: %s\n", name.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
