#include "translate/chunk_loop.h"

#include "translate/scan/scan_table.h"

text_outcome translate_text(line_reader& reader, text_output& output, const run_options& options) {
    for (;;) {
        if (!make_room(output)) {
            return {chunk_end::newline, io_failure{io_failure::side::output, last_error()}};
        }
        // Ordinary lines go through whole runs at a time; the line that ends
        // the run, whatever it holds, is read_chunk's. A run leaves the block
        // less than full, as each of its lines found it: make_room would
        // hand nothing on before any of them, or before the next.
        translate_line_run(reader, output, options);
        // The line is read straight into the output block: writing it is
        // only counting it in.
        chunk_buffer chunk{output.block + output.length, 0};
        const chunk_end end = read_chunk(reader, options, chunk);
        if (end == chunk_end::binary_byte || end == chunk_end::too_long) {
            return {end, std::nullopt};
        }
        rewrite_line_end(chunk, options);
        output.length += chunk.length;
        if (end == chunk_end::end_of_input && reader.read_error != 0) {
            return {end, io_failure{io_failure::side::source, reader.read_error}};
        }
        if (end != chunk_end::newline) {
            return {end, std::nullopt};
        }
    }
}
