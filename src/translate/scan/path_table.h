#pragma once

// A path's table of functions, made from its window: the run of lines for
// each mode, and the text of one line for read_chunk. Each path's file
// makes its own with make_scan_table<its window>().

#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/scan/line_run.h"
#include "translate/scan/line_text.h"
#include "translate/scan/mode.h"
#include "translate/scan/scan_table.h"
#include "translate/scan/window.h"

namespace eolfix::scan {

// One run of lines in Mode: one function with all of the run inside it.
// Left to itself the compiler keeps parts of the loop out of line, and the
// runs are slower by a tenth to a fifth.
template <class Window, class Mode>
__attribute__((flatten)) line_run_result run_lines(const line_run_request& request) {
    return line_run<Window, Mode>(request).run();
}

// The run of Window's path in the mode of options, with the line end's
// edit and the kind of text already chosen.
template <class Window, end_edit Edit, bool EightBitText>
auto run_for_text(const run_options& options) {
    // Under -a fromcr's CRs are no line ends of their own: a CR LF pair is
    // one, as in the other modes.
    if (options.any_line_end) {
        return run_lines<Window, line_mode<Edit, false, EightBitText, true>>;
    }
    return options.cr_is_newline ? run_lines<Window, line_mode<Edit, true, EightBitText>>
                                 : run_lines<Window, line_mode<Edit, false, EightBitText>>;
}

template <class Window, end_edit Edit>
auto run_for_edit(const run_options& options) {
    return options.keep_eight_bit ? run_for_text<Window, Edit, true>(options)
                                  : run_for_text<Window, Edit, false>(options);
}

// translate_line_run on the path of Window, in the mode of options.
template <class Window>
line_run_result translate_lines(const line_run_request& request, const run_options& options) {
    const auto run = options.add_cr        ? run_for_edit<Window, end_edit::insert_cr>(options)
                     : options.end_with_cr ? run_for_edit<Window, end_edit::to_lone_cr>(options)
                                           : run_for_edit<Window, end_edit::drop_cr>(options);
    return run(request);
}

template <class Window>
constexpr scan_table make_scan_table(decltype(scan_table::count_bytes) count_bytes = nullptr) {
    static_assert(check_window<Window>());
    return {copy_text<Window>, count_dropped<Window>, translate_lines<Window>, count_bytes};
}

}  // namespace eolfix::scan
