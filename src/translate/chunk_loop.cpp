#include "translate/chunk_loop.h"

#include "translate/scan/scan_table.h"

or_failure<chunk_end> translate_lines(line_reader& reader, text_output& output, const run_options& options,
                                      utf8_check* check) {
    bool well_formed = true;
    std::size_t kept = 0;
    for (;;) {
        // What goes on is checked before make_room can hand it on. Once a
        // byte is not UTF-8 nothing more goes, but the text is read on: a
        // refusal for what it holds comes first.
        if (check != nullptr && !check->take(output.block + output.checked, output.length - output.checked)) {
            check = nullptr;
            well_formed = false;
            kept = output.checked;
        }
        if (!well_formed) {
            output.length = kept;
        }
        if (std::optional<io_failure> failure = make_room(output)) {
            return *failure;
        }
        output.checked = output.length;
        // Ordinary lines go through whole runs at a time; the line that ends
        // the run, whatever it holds, is read_chunk's. A run leaves the block
        // less than full, as each of its lines found it: make_room would
        // hand nothing on before any of them, or before the next. A run
        // starts only where a line does, not inside a long one, nor where
        // the LF of a CR LF pair may still be read (-a: the line before
        // ended at its CR).
        if (!reader.line_goes_on && !reader.line_ended_at_cr) {
            translate_run_of_lines(reader, output, options);
        }
        if (std::optional<or_failure<chunk_end>> ended = translate_chunk(reader, output, options)) {
            return well_formed || ended->failed() || is_refusal(ended->value()) ? *ended : chunk_end::not_utf8;
        }
    }
}

void translate_run_of_lines(line_reader& reader, text_output& output, const run_options& options) {
    const line_run_result run = translate_line_run(
        {reader.block, reader.next, reader.end, output.block + output.length, WRITE_BLOCK_SIZE - output.length},
        options, reader.scan);
    reader.next = run.next;
    reader.line_number += run.lines;
    output.length += run.length;
}

std::optional<or_failure<chunk_end>> translate_chunk(line_reader& reader, text_output& output,
                                                     const run_options& options) {
    // The line is read straight into the output block: writing it is only
    // counting it in. A piece of a long line may fill the block beyond
    // WRITE_BLOCK_SIZE, up to the last byte but the one an added CR takes.
    chunk_buffer chunk = next_chunk(output);
    const chunk_end end = read_chunk(reader, options, chunk);
    if (end == chunk_end::binary_byte || end == chunk_end::too_long) {
        return or_failure<chunk_end>(end);
    }
    rewrite_line_end(chunk, options);
    output.length += chunk.length;
    if (end == chunk_end::end_of_input && reader.read_error != 0) {
        return or_failure<chunk_end>(io_failure{io_failure::file::source, reader.read_error});
    }
    if (end != chunk_end::newline && end != chunk_end::piece) {
        return or_failure<chunk_end>(end);
    }
    return std::nullopt;
}
