# The hardening a distribution builds its release packages with (Debian's
# dpkg-buildflags gives the same): checked buffer and string calls, stack
# protectors, control-flow protection, a position-independent executable
# and a read-only relocation table resolved at start.
#
# Each flag is used only where the compiler and linker take it. The
# sanitizer and fuzz builds get none but PIE: AddressSanitizer brings its
# own checks of the calls _FORTIFY_SOURCE would check, and the two get in
# each other's way.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Every target is position-independent; an executable is also linked as one
# (-pie), which check_pie_supported turns on where the linker can.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(OUTPUT_VARIABLE eolfix_pie_output LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(STATUS "the linker cannot make a position-independent executable: eolfix is linked without -pie")
endif()

set(EOLFIX_HARDENING_COMPILE_OPTIONS "")
set(EOLFIX_HARDENING_LINK_OPTIONS "")
if(NOT EOLFIX_SANITIZE)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "EOLFIX_HAVE${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
      list(APPEND EOLFIX_HARDENING_COMPILE_OPTIONS ${flag})
    endif()
  endforeach()

  # _FORTIFY_SOURCE works through the optimiser, and glibc warns when it is
  # asked for without one, so the builds at -O0 (Debug) go without. A
  # compiler that already defines it at another level (some distributions
  # make it the default) keeps its own: a second definition would only
  # warn.
  set(CMAKE_REQUIRED_FLAGS "-O2 -Werror -D_FORTIFY_SOURCE=2")
  check_cxx_source_compiles("#include <cstdio>
int main() { return std::puts(\"\"); }" EOLFIX_HAVE_FORTIFY_SOURCE)
  unset(CMAKE_REQUIRED_FLAGS)
  set(eolfix_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  if(EOLFIX_HAVE_FORTIFY_SOURCE)
    list(APPEND EOLFIX_HARDENING_COMPILE_OPTIONS "$<${eolfix_optimised}:-D_FORTIFY_SOURCE=2>")
  endif()

  check_linker_flag(CXX "-Wl,-z,relro,-z,now" EOLFIX_HAVE_RELRO_NOW)
  if(EOLFIX_HAVE_RELRO_NOW)
    list(APPEND EOLFIX_HARDENING_LINK_OPTIONS "-Wl,-z,relro,-z,now")
  endif()
endif()

# Hardens the given targets: the compile options on each, the link options
# on those that are linked (executables).
function(eolfix_harden)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${EOLFIX_HARDENING_COMPILE_OPTIONS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${EOLFIX_HARDENING_LINK_OPTIONS})
    endif()
  endforeach()
endfunction()
