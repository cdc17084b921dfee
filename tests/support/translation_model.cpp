#include "support/translation_model.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "cli/command_line.h"
#include "translate/chunk_loop.h"
#include "translate/record_padding.h"
#include "translate/text_output.h"

namespace test_support {

namespace {

// The end of one line for the mode, given the line as read.
void rewrite_end(std::string& line, const run_options& options) {
    if (line.empty() || line.back() != '\n') {
        return;
    }
    const bool after_cr = line.size() >= 2 && line[line.size() - 2] == '\r';
    if (options.add_cr) {
        if (!after_cr) {
            line.insert(line.size() - 1, "\r");
        }
    } else if (options.end_with_cr) {
        line.pop_back();
        if (!after_cr) {
            line.push_back('\r');
        }
    } else if (after_cr) {
        line.erase(line.size() - 2, 1);
    }
}

void pad(std::string& output) {
    do {
        output.push_back('\x1A');
    } while (output.size() % 128 != 0);
}

class memory_file {
public:
    memory_file() : fd_(memfd_create("translation", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("memfd_create failed");
        }
    }
    ~memory_file() { close(fd_); }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Test state, not the tool's: which path the test at hand holds against
// the rules.
scan_path& path_for_tests() {
    static scan_path path = fastest_scan_path();
    return path;
}

}  // namespace

void use_scan_path(scan_path path) { path_for_tests() = path; }

scan_path scan_path_in_use() { return path_for_tests(); }

text_translation model_translation(const std::string& input, const run_options& options) {
    text_translation t;
    std::size_t at = 0;
    // The last byte kept, as it was read (a CR still a CR): under -a an LF
    // right after a CR is the second half of its line end.
    unsigned last_kept = 0;
    for (;;) {
        ++t.line_number;
        std::string line;
        chunk_end end = chunk_end::newline;
        for (;;) {
            if (line.size() == LINE_LIMIT && !options.keep_eight_bit) {
                end = chunk_end::too_long;
                break;
            }
            if (at == input.size()) {
                end = chunk_end::end_of_input;
                break;
            }
            unsigned c = static_cast<unsigned char>(input[at++]);
            if (options.strip_parity) {
                c &= 0x7F;
                if (c < 0x07) {
                    continue;
                }
            } else if (options.keep_eight_bit) {
                if (c < 0x07 || c == 0x1A) {
                    t.refused_byte = c;
                    end = chunk_end::binary_byte;
                    break;
                }
            } else if (c == 0) {
                continue;
            } else if (c < 0x07 || c >= 0x80) {
                t.refused_byte = c;
                end = chunk_end::binary_byte;
                break;
            }
            if (c == 0x1A) {
                end = chunk_end::end_marker;
                break;
            }
            const bool pair_with_cr = options.any_line_end && c == '\n' && last_kept == '\r';
            last_kept = c;
            if (pair_with_cr) {
                continue;
            }
            if (c == '\r' && (options.cr_is_newline || options.any_line_end)) {
                c = '\n';
            }
            line.push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        t.end = end;
        if (end == chunk_end::binary_byte || end == chunk_end::too_long) {
            t.refused_line = options.keep_eight_bit ? line : "";
            return t;
        }
        rewrite_end(line, options);
        t.output += line;
        if (end != chunk_end::newline) {
            if (options.pad_records) {
                pad(t.output);
            }
            return t;
        }
    }
}

bool agrees_with_model(const text_translation& tool, const text_translation& model) {
    if (tool == model) {
        return true;
    }
    const std::string& out = tool.output;
    const std::size_t before = model.output.size();
    const std::size_t piece = out.size() - before;
    return model.end == chunk_end::binary_byte && tool.end == model.end && tool.line_number == model.line_number &&
           tool.refused_byte == model.refused_byte && out.size() > before &&
           out.compare(0, before, model.output) == 0 && piece <= model.refused_line.size() &&
           out.compare(before, piece, model.refused_line, 0, piece) == 0;
}

text_translation tool_translation(const std::string& input, const run_options& options, std::size_t read_size,
                                  std::size_t output_prefix) {
    if (output_prefix % RECORD_SIZE != 0 || output_prefix >= WRITE_BLOCK_SIZE) {
        throw std::invalid_argument("the output prefix must be whole records within the block");
    }
    const memory_file in;
    const memory_file out;
    if (write(in.fd(), input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(in.fd(), 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot fill a memory file");
    }
    auto reader = std::make_unique<line_reader>(in.fd());
    reader->read_size = read_size;
    reader->scan = path_for_tests();
    descriptor_sink output_sink(out.fd(), io_failure::file::output);
    auto output = std::make_unique<text_output>(output_sink);
    std::memset(output->block, 'f', output_prefix);
    output->length = output_prefix;
    const or_failure<chunk_end> ended = translate_text(*reader, *output, options);
    if (ended.failed()) {
        throw std::runtime_error("cannot read or write a memory file");
    }
    text_translation t;
    t.end = ended.value();
    t.line_number = reader->line_number;
    t.refused_byte = t.end == chunk_end::binary_byte ? reader->refused_byte : 0;
    const bool went_through = t.end != chunk_end::binary_byte && t.end != chunk_end::too_long;
    if ((went_through && options.pad_records && pad_to_record(*output)) || flush_output(*output)) {
        throw std::runtime_error("cannot read or write a memory file");
    }
    std::string written(static_cast<std::size_t>(output->written), '\0');
    if (pread(out.fd(), written.data(), written.size(), 0) != static_cast<ssize_t>(written.size())) {
        throw std::runtime_error("cannot read a memory file");
    }
    if (written.compare(0, output_prefix, std::string(output_prefix, 'f')) != 0) {
        throw std::runtime_error("the output prefix was overwritten");
    }
    t.output = written.substr(output_prefix);
    return t;
}

std::vector<std::string> option_words(const char* options) {
    std::vector<std::string> words;
    std::istringstream in(options);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

run_options options_for_mode(const char* mode_word, const char* option_list) {
    char program[] = "eolfix";
    char file[] = "file";
    std::vector<std::string> words = option_words(option_list);
    std::vector<char*> argv{program, const_cast<char*>(mode_word)};
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(file);
    run_options options;
    job_options jobs;
    if (read_command_line(static_cast<int>(argv.size()), argv.data(), options, jobs).kind !=
        request_kind::translate_files) {
        throw std::runtime_error("not a usable mode word and option");
    }
    return options;
}

std::string describe(const text_translation& t) {
    static const char* const ends[] = {"newline", "end_of_input", "end_marker", "binary_byte", "too_long", "piece"};
    std::string text = std::string(ends[static_cast<int>(t.end)]) + " on line " + std::to_string(t.line_number);
    if (t.end == chunk_end::binary_byte) {
        char byte[8];
        std::snprintf(byte, sizeof byte, " (%02X)", t.refused_byte);
        text += byte;
    }
    text += ", " + std::to_string(t.output.size()) + " bytes out";
    return text;
}

}  // namespace test_support
