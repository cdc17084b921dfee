// The path a reader takes unless told otherwise, alone in its file: the
// test build links eolfix_scan_paths with a definition of its own, and the
// linker then takes nothing of this file (see scan_path.h).

#include "translate/scan/scan_path.h"

scan_path default_scan_path() { return fastest_scan_path(); }
