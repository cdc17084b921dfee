#include "cli/process_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "replace/interrupts.h"
#include "replace/move.h"
#include "replace/read_lease.h"

namespace {

// A closed standard descriptor is filled, so that no file the tool opens
// can take its number, with /dev/null opened the wrong way round: write-only
// in place of input, read-only in place of output. A job that uses one
// then fails as on any descriptor that cannot be used that way (EBADF),
// instead of reading nothing or writing into nothing unsaid.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number, this one, since those below are open.
        (void)(fd == 0 ? open("/dev/null", O_WRONLY) : open("/dev/null", O_RDONLY));
    }
}

}  // namespace

void prepare_process() {
    open_standard_descriptors();
    install_interrupt_handlers();
    install_lease_handler();
    prepare_for_moves();
}
