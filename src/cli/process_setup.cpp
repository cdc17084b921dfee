#include "cli/process_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include "replace/interrupts.h"
#include "replace/move.h"
#include "replace/read_lease.h"

namespace {

// Each open takes the lowest free number: while that is 0, 1 or 2, one of
// them was closed and is now filled.
void open_standard_descriptors() {
    int fd = -1;
    do {
        fd = open("/dev/null", O_RDWR);
    } while (fd >= 0 && fd <= 2);
    if (fd > 2) {
        close(fd);
    }
}

}  // namespace

void prepare_process() {
    open_standard_descriptors();
    install_interrupt_handlers();
    install_lease_handler();
    prepare_for_moves();
}
