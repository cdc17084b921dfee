/*
 * Translates a text held in memory in two ways, so that tests can hold one against the other.
 * model_translation settles the byte order mark, hands the rest to model_bytes or model_units,
 * then puts the mark and the padding around what they return. tool_translation runs translate_text
 * between two memory files and brings what it wrote back into the same struct, and
 * agrees_with_model compares the two. The scan path is kept between calls, so use_scan_path has to
 * come before the tool_translation it is meant for.
 */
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

// The end of one line for the mode, given the line as read: of bytes, or of
// UTF-16 code units.
template <class Line>
void rewrite_end(Line& line, const run_options& options) {
    // Only the last line of a text can lack its LF here. It has no end to rewrite, so a CR it may
    // finish with stays too.
    if (line.empty() || line.back() != '\n') {
        return;
    }
    // The size is tested first because a lone LF has no byte before it, and the index would wrap.
    const bool after_cr = line.size() >= 2 && line[line.size() - 2] == '\r';
    if (options.add_cr) {
        if (!after_cr) {
            line.insert(line.end() - 1, '\r');
        }
    } else if (options.end_with_cr) {
        // The LF goes, and a CR before it is already the end wanted: "a\r\n" and "a\n" both become
        // "a\r".
        line.pop_back();
        if (!after_cr) {
            line.push_back('\r');
        }
    } else if (after_cr) {
        // Just the CR next to the LF goes: "a\r\r\n" becomes "a\r\n".
        line.erase(line.end() - 2);
    }
}

// Owns a descriptor on a file that lives in memory and is gone once nothing holds it open. Copying
// is forbidden because two owners would close the same number twice.
class memory_file {
public:
    memory_file() : fd_(memfd_create("translation", MFD_CLOEXEC)) {
        // A constructor that throws leaves no object to destroy, so the destructor never closes a
        // negative descriptor.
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
    // Set at the first call rather than at program start, and returned by reference so that
    // use_scan_path can assign to it.
    static scan_path path = fastest_scan_path();
    return path;
}

}  // namespace

void use_scan_path(scan_path path) { path_for_tests() = path; }

scan_path scan_path_in_use() { return path_for_tests(); }

// The byte rules over input, from its first byte, without padding.
text_translation model_bytes(const std::string& input, const run_options& options) {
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
            // Tested before the end of the input, so LINE_LIMIT bytes without a line end are too
            // long even when nothing follows. The LF takes one of those places, while dropped
            // bytes never reach the line and take none.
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
                // The mask comes before the other tests, so 0x8D counts as a CR and 0x9A as the
                // end marker 0x1A. What falls below 0x07 is dropped here, not refused.
                c &= 0x7F;
                if (c < 0x07) {
                    continue;
                }
            } else if (options.keep_eight_bit) {
                // With eight bits kept, 0x1A is refused like the low control bytes, so the end
                // marker test below never sees it, and bytes from 0x80 up are ordinary text.
                if (c < 0x07 || c == 0x1A) {
                    t.refused_byte = c;
                    end = chunk_end::binary_byte;
                    break;
                }
            } else if (c == 0) {
                // A skipped NUL does not touch last_kept, so CR NUL LF is still one line end under
                // -a.
                continue;
            } else if (c < 0x07 || c >= 0x80) {
                t.refused_byte = c;
                end = chunk_end::binary_byte;
                break;
            }
            // What stands before the marker on its line still goes out; the marker and all that
            // follows it do not.
            if (c == 0x1A) {
                end = chunk_end::end_marker;
                break;
            }
            const bool pair_with_cr = options.any_line_end && c == '\n' && last_kept == '\r';
            last_kept = c;
            if (pair_with_cr) {
                continue;
            }
            // Done after last_kept has taken the byte as read; the other way round, the LF of a
            // pair would end a second, empty line.
            if (c == '\r' && (options.cr_is_newline || options.any_line_end)) {
                c = '\n';
            }
            line.push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        t.end = end;
        // A refused line never joins the output, which holds whole rewritten lines alone.
        if (end == chunk_end::binary_byte || end == chunk_end::too_long) {
            t.refused_line = options.keep_eight_bit ? line : "";
            return t;
        }
        // A text that already ends in a line end has an empty last line and gets no second one.
        // The LF is added before rewrite_end so that it takes the mode's form: under addcr, "a"
        // becomes "a\r\n".
        if (end != chunk_end::newline && options.end_last_line && !line.empty()) {
            line.push_back('\n');  // as if it stood at the end of the text
        }
        rewrite_end(line, options);
        t.output += line;
        if (end != chunk_end::newline) {
            return t;
        }
    }
}

// The same rules over the UTF-16 code units of input, in order's byte order,
// from its first byte; no padding.
text_translation model_units(const std::string& input, const run_options& options, bool big_endian) {
    std::vector<unsigned> units;
    // Stops short of a last byte without a partner. That byte is reported as refused below, once
    // the whole units before it have been read.
    for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
        const auto first = static_cast<unsigned char>(input[i]);
        const auto second = static_cast<unsigned char>(input[i + 1]);
        units.push_back(big_endian ? first << 8 | second : second << 8 | first);
    }
    const bool odd = input.size() % 2 != 0;
    const auto encode = [big_endian](const std::vector<unsigned>& line) {
        std::string bytes;
        for (const unsigned u : line) {
            const char high = static_cast<char>(u >> 8);
            const char low = static_cast<char>(u & 0xFF);
            bytes += big_endian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    const auto is_high = [](unsigned u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto is_low = [](unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; };
    text_translation t;
    std::size_t at = 0;
    unsigned last_kept = 0;
    for (;;) {
        ++t.line_number;
        std::vector<unsigned> line;
        chunk_end end = chunk_end::newline;
        for (;;) {
            if (at == units.size()) {
                end = odd ? chunk_end::binary_byte : chunk_end::end_of_input;
                t.refused_byte = odd ? static_cast<unsigned char>(input.back()) : 0;
                break;
            }
            unsigned u = units[at++];
            // A surrogate pair goes in whole. Resetting last_kept matters under -a: in CR, pair,
            // LF, the LF is a line end of its own, not the second half of the CR's.
            if (is_high(u) && at < units.size() && is_low(units[at])) {
                line.push_back(u);
                line.push_back(units[at++]);
                last_kept = 0;
                continue;
            }
            // A surrogate that gets this far is lone: a high half without a low one behind it, or
            // a low half first. Units have no length limit, so too_long does not arise here.
            if (u < 0x07 || u == 0x1A || is_high(u) || is_low(u)) {
                t.refused_byte = u;
                end = chunk_end::binary_byte;
                break;
            }
            const bool pair_with_cr = options.any_line_end && u == '\n' && last_kept == '\r';
            last_kept = u;
            if (pair_with_cr) {
                continue;
            }
            if (u == '\r' && (options.cr_is_newline || options.any_line_end)) {
                u = '\n';
            }
            line.push_back(u);
            if (u == '\n') {
                break;
            }
        }
        t.end = end;
        if (end == chunk_end::binary_byte) {
            // Encoded back to bytes but not rewritten, since the line never reached its end.
            t.refused_line = encode(line);
            return t;
        }
        if (end != chunk_end::newline && options.end_last_line && !line.empty()) {
            line.push_back('\n');
        }
        rewrite_end(line, options);
        t.output += encode(line);
        if (end != chunk_end::newline) {
            return t;
        }
    }
}

// Decodes each sequence and checks the result, because the lead byte alone does not rule out every
// bad form. For example C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, which is at least 0x80 and so
// passes.
bool well_formed_utf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could begin only overlong forms, and F5 upward only codes beyond 10FFFF, so
        // they fall through to the refusal, as does a stray continuation byte.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + more, which must lie inside the text; a sequence
        // cut off by the end is malformed.
        if (i + more >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (d & 0x3F);
        }
        // The smallest code that needs each count of continuation bytes. E0 80 AF decodes to 2F,
        // below 0x800, and is overlong; ED A0 80 gives the surrogate D800, and F4 90 80 80 gives
        // 110000.
        const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += more + 1;
    }
    return true;
}

text_translation model_translation(const std::string& input, const run_options& options) {
    const auto begins = [&input](const char* mark) { return input.rfind(mark, 0) == 0; };
    text_translation t;
    // The mark as the text begins with it, and what goes out of it.
    std::string mark;
    std::string sub = "\x1A";
    bool mark_added = false;
    if (begins("\xFF\xFE") || begins("\xFE\xFF")) {
        // Refused before a line is read, so the line number stays 0 and the output empty.
        if (!options.keep_eight_bit) {
            t.end = chunk_end::byte_order_mark;
            return t;
        }
        mark = input.substr(0, 2);
        const bool big_endian = input[0] == '\xFE';
        // The SUB as one unit in the text's byte order. The length is given because the literal
        // holds a NUL, which would otherwise end it.
        sub = big_endian ? std::string("\0\x1A", 2) : std::string("\x1A\0", 2);
        t = model_units(input.substr(2), options, big_endian);
    } else {
        std::size_t start = 0;
        if (begins("\xEF\xBB\xBF")) {
            // Unless an option says what to do with the mark, the text is refused; the bytes of
            // the mark itself are never run through the rules.
            if (!options.remove_bom && !options.ensure_bom && !options.keep_eight_bit) {
                t.end = chunk_end::byte_order_mark;
                return t;
            }
            start = 3;
            mark = options.remove_bom ? "" : "\xEF\xBB\xBF";
        } else if (options.ensure_bom) {
            mark = "\xEF\xBB\xBF";
            mark_added = true;
        }
        t = model_bytes(input.substr(start), options);
        const bool refused = t.end == chunk_end::binary_byte || t.end == chunk_end::too_long;
        // Without -8 what the rules keep is ASCII.
        if (!refused && options.ensure_bom && options.keep_eight_bit && !well_formed_utf8(input.substr(start))) {
            return {chunk_end::not_utf8, 0, 0, "", ""};
        }
    }
    if ((t.end == chunk_end::binary_byte || t.end == chunk_end::too_long) && options.ensure_bom &&
        options.keep_eight_bit) {
        t.output.clear();  // as tool_translation says
        t.refused_line.clear();
        return t;
    }
    if (t.end == chunk_end::binary_byte || t.end == chunk_end::too_long) {
        // The mark goes out with the first line.
        (t.output.empty() ? t.refused_line : t.output).insert(0, mark);
        return t;
    }
    // A mark the text came with is put back even when nothing else is left; only one that
    // ensure_bom would add is held back.
    if (!(mark_added && t.output.empty())) {
        t.output.insert(0, mark);  // an empty text gets none
    }
    if (options.pad_records) {
        // At least one SUB goes in, so 126 bytes get two and a full 128 get another 128. The mark
        // is already counted. UTF-16 output has an even length, so its two-byte SUB also lands on
        // the boundary.
        do {
            t.output += sub;
        } while (t.output.size() % 128 != 0);
    }
    return t;
}

bool agrees_with_model(const text_translation& tool, const text_translation& model) {
    if (tool == model) {
        return true;
    }
    const std::string& out = tool.output;
    const std::size_t before = model.output.size();
    // Wraps when the tool wrote less than the model, but the size test below fails before piece is
    // used. With model output "a\n" and refused line "xyz", the tool's "a\nxy" is accepted and
    // "a\nxq" is not.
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
    // Writing leaves the file offset at the end, so it is set back for the reader to start at the
    // first byte.
    if (write(in.fd(), input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        lseek(in.fd(), 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot fill a memory file");
    }
    auto reader = std::make_unique<line_reader>(in.fd());
    reader->read_size = read_size;
    reader->scan = path_for_tests();
    descriptor_sink output_sink(out.fd(), io_failure::file::output);
    auto output = std::make_unique<text_output>(output_sink);
    // The filler goes straight into the block and counts as waiting output, so the block fills
    // that much earlier in the text.
    std::memset(output->block, 'f', output_prefix);
    output->length = output_prefix;
    const or_failure<chunk_end> ended = translate_text(*reader, *output, options);
    if (ended.failed()) {
        throw std::runtime_error("cannot read or write a memory file");
    }
    text_translation t;
    t.end = ended.value();
    t.line_number = reader->line_number;
    // Left at 0 for other ends, as the model leaves it, so that a stale value cannot make equal
    // results differ.
    t.refused_byte = t.end == chunk_end::binary_byte ? reader->refused_byte : 0;
    const bool went_through = !is_refusal(t.end);
    // Padding has to precede the flush to be written with the rest. A refused text is not padded
    // but is flushed all the same, so that pieces of its last line can be compared.
    if ((went_through && options.pad_records && pad_to_record(*output)) || flush_output(*output)) {
        throw std::runtime_error("cannot read or write a memory file");
    }
    std::string written(static_cast<std::size_t>(output->written), '\0');
    // Reads from offset 0 whatever the file offset, which the writes have moved.
    if (pread(out.fd(), written.data(), written.size(), 0) != static_cast<ssize_t>(written.size())) {
        throw std::runtime_error("cannot read a memory file");
    }
    if (written.compare(0, output_prefix, std::string(output_prefix, 'f')) != 0) {
        throw std::runtime_error("the output prefix was overwritten");
    }
    // What went out before a mark or UTF-8 refused the text is no rule's.
    // Under --bom -8 a text refused for what it holds may have been found
    // not to be UTF-8 before: what went out then is cut short.
    const bool rules_output = t.end != chunk_end::byte_order_mark && t.end != chunk_end::not_utf8 &&
                              !(is_refusal(t.end) && options.ensure_bom && options.keep_eight_bit);
    t.output = rules_output ? written.substr(output_prefix) : "";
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
    // Taken by reference because argv points into the strings of words, which must not change or
    // go away before the command line is read.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(file);
    run_options options;
    job_options jobs;
    // Anything but a request to translate throws, so a misspelt mode in a test cannot pass for a
    // run with default options.
    if (read_command_line(static_cast<int>(argv.size()), argv.data(), options, jobs).kind !=
        request_kind::translate_files) {
        throw std::runtime_error("not a usable mode word and option");
    }
    return options;
}

std::string describe(const text_translation& t) {
    // Indexed by the number of the chunk_end value, so the names must keep that enum's order and
    // grow with it.
    static const char* const ends[] = {"newline",  "end_of_input", "end_marker",      "binary_byte",
                                       "too_long", "piece",        "byte_order_mark", "not_utf8"};
    std::string text = std::string(ends[static_cast<int>(t.end)]) + " on line " + std::to_string(t.line_number);
    if (t.end == chunk_end::binary_byte) {
        // Room for a UTF-16 unit: " (DA16)" is seven characters and the closing NUL.
        char byte[8];
        std::snprintf(byte, sizeof byte, " (%02X)", t.refused_byte);
        text += byte;
    }
    text += ", " + std::to_string(t.output.size()) + " bytes out";
    return text;
}

}  // namespace test_support
