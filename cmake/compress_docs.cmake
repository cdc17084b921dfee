# Run by CPack on the staged tree before the package is made: Debian keeps a
# package's manual pages and its changelog (share/doc/PACKAGE/changelog.gz)
# compressed with gzip -9, without a name or time stamp inside (-n), so that
# the same sources always give the same bytes.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/man/man[1-9]/[^/]+$")
file(GLOB_RECURSE changelogs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/changelog")
list(FILTER changelogs INCLUDE REGEX "/share/doc/[^/]+/changelog$")
foreach(document IN LISTS pages changelogs)
  execute_process(COMMAND gzip -9nf "${document}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${document} failed: ${status}")
  endif()
endforeach()
