#include "cli/process_setup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "replace/interrupts.h"
#include "replace/move.h"
#include "replace/read_lease.h"
#include "translate/io_failure.h"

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

// The stack the deepest job takes (a translation's read and output blocks,
// and the blocks it compares and copies with, some 400 KiB), with room to
// spare. Under a limit on the address space (ulimit -v) a stack that must
// grow later may find no room, and the tool would die of SIGSEGV half way
// through a file; grown at the start, it never has to.
constexpr std::size_t STACK_RESERVE = std::size_t{1024} * 1024;
// Kept aside for the run's end once memory runs out: the message, the
// unwinding, the moves already due and the syncs.
constexpr std::size_t SPARE_MEMORY = std::size_t{512} * 1024;

// Reached only by the allocator's handler, which gives it back.
void* spare_memory = nullptr;

// An allocation failed: the spare goes back, so that what follows (the
// exception itself among it) has room, and the failure goes up to the job,
// which ends the run as for any shortage of memory.
void on_memory_exhausted() {
    std::free(spare_memory);
    spare_memory = nullptr;
    throw std::bad_alloc();
}

// Grows the stack by bytes below this frame now. One touch at the lowest
// address does it: the kernel extends the stack's mapping down to the page
// touched, counting all of it against the limit at once, and the pages
// between are then had as the stack comes to them, with no room to find.
// (A frame that large would be probed page by page, each a fault.)
__attribute__((noinline)) void grow_stack(std::size_t bytes) {
    volatile unsigned char* const here = static_cast<unsigned char*>(__builtin_frame_address(0));
    here[-static_cast<std::ptrdiff_t>(bytes)] = 0;
}

// The stack grown and the spare set aside; false when there is no room
// for them.
bool reserve_memory() {
    rlimit stack{};
    std::size_t reserve = STACK_RESERVE;
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY) {
        reserve = std::min<std::size_t>(reserve, static_cast<std::size_t>(stack.rlim_cur) / 2);
    }
    // A mapping of that size tells whether the address space has room for
    // it; given back at once, the stack takes that room.
    void* room = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) {
        return false;
    }
    munmap(room, reserve);
    grow_stack(reserve);
    spare_memory = std::malloc(SPARE_MEMORY);
    if (spare_memory == nullptr) {
        return false;
    }
    std::set_new_handler(on_memory_exhausted);
    return true;
}

}  // namespace

bool prepare_process() {
    open_standard_descriptors();
    if (!reserve_memory()) {
        std::fprintf(stderr, "eolfix: %s\n", error_text(ENOMEM));
        return false;
    }
    install_interrupt_handlers();
    install_lease_handler();
    prepare_for_moves();
    return true;
}
