# What `cmake --install` puts where, and the Debian package CPack makes of it.
# Paths are relative to the prefix, so `cmake --install BUILD --prefix DIR`
# lays out the same tree under any DIR.

include(GNUInstallDirs)

# The mode of every directory of the package, whatever the umask it is
# built under (directory_modes.cmake); `cmake --install` makes its
# directories with it too, less what the umask takes away, so that a umask
# of 002 leaves none of them group-writable.
set(EOLFIX_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                 WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${EOLFIX_DIRECTORY_PERMISSIONS})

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

# The licence and the changelog, in the forms Debian reads them. The
# copyright file is made from LICENSE, in Debian's machine-readable format,
# so that the two cannot drift apart: the holder from its copyright line, the
# text as the Expat licence's paragraph (each line indented by one space, an
# empty one written " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE eolfix_licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" eolfix_copyright_line "${eolfix_licence}")
string(FIND "${eolfix_licence}" "Permission is hereby granted" eolfix_licence_start)
if(NOT eolfix_copyright_line OR eolfix_licence_start LESS 0)
  message(FATAL_ERROR "LICENSE holds no copyright line or no licence text")
endif()
set(EOLFIX_COPYRIGHT "${CMAKE_MATCH_1}")
string(SUBSTRING "${eolfix_licence}" ${eolfix_licence_start} -1 EOLFIX_LICENSE_TEXT)
string(STRIP "${EOLFIX_LICENSE_TEXT}" EOLFIX_LICENSE_TEXT)
string(REPLACE "\n" "\n " EOLFIX_LICENSE_TEXT " ${EOLFIX_LICENSE_TEXT}")
string(REPLACE "\n \n" "\n .\n" EOLFIX_LICENSE_TEXT "${EOLFIX_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_SOURCE_DIR}/packaging/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
# A package carries no symbols (lintian: unstripped-binary-or-object).
set(CPACK_STRIP_FILES ON)

# Debian keeps manual pages and changelogs gzip-compressed; the staged tree
# is compressed just before the package is made, so that `cmake --install`
# still lays down a plain page and changelog; the zsh completion moves to
# where Debian's zsh looks; the binary loses the sections a distribution's
# strip removes too; and last every directory gets its mode.
set(CPACK_EOLFIX_STRIP "${CMAKE_STRIP}")
set(CPACK_EOLFIX_DIRECTORY_PERMISSIONS ${EOLFIX_DIRECTORY_PERMISSIONS})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_docs.cmake
                            ${CMAKE_CURRENT_LIST_DIR}/zsh_vendor_completions.cmake
                            ${CMAKE_CURRENT_LIST_DIR}/strip_sections.cmake
                            ${CMAKE_CURRENT_LIST_DIR}/directory_modes.cmake)

include(CPack)
