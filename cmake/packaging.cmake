# What `cmake --install` puts where, and the Debian package CPack makes of it.
# Paths are relative to the prefix, so `cmake --install BUILD --prefix DIR`
# lays out the same tree under any DIR.

include(GNUInstallDirs)

install(TARGETS eolfix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/eolfix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads completions/NAME on demand when NAME is first
# completed, so the file carries the command's name and no suffix.
install(FILES ${PROJECT_SOURCE_DIR}/completion/eolfix.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME eolfix)
# compinit loads _eolfix from a directory on fpath, site-functions being one
# of zsh's own; fish loads eolfix.fish from vendor_completions.d under each
# of XDG_DATA_DIRS.
install(FILES ${PROJECT_SOURCE_DIR}/completion/_eolfix DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/site-functions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/eolfix.fish
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)

set(EOLFIX_PACKAGE_MAINTAINER "eolfix developers <eolfix@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME eolfix)
set(CPACK_PACKAGE_VENDOR "eolfix developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite the line ends of text files in place")
set(CPACK_PACKAGE_DESCRIPTION
    "eolfix moves text files between the line-end conventions of Unix (LF),
MS-DOS (CR LF), CP/M (CR LF padded with SUB to 128-byte records) and the
Macintosh (a lone CR). It refuses files that are not text, can strip parity
bits, and replaces a file only once its whole translation was written,
keeping its times, owner, mode, ACL and extended attributes; a file
already right is left as it is.")
set(CPACK_PACKAGE_CONTACT "${EOLFIX_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${EOLFIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's Depends line as dpkg-shlibdeps finds it from the binary (it
# comes with dpkg-dev); mv is in coreutils, which every system has.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Debian keeps manual pages gzip-compressed; the staged tree is compressed
# just before the package is made, so that `cmake --install` still lays down
# a plain page; the zsh completion moves to where Debian's zsh looks.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_manual.cmake
                            ${CMAKE_CURRENT_LIST_DIR}/zsh_vendor_completions.cmake)

include(CPack)
