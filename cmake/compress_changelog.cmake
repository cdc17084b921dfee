# Run by CPack on the staged tree before the package is made: Debian keeps a
# package's changelog as share/doc/PACKAGE/changelog.gz, compressed with
# gzip -9 and without a name or time stamp inside (-n), so that the same
# changelog always gives the same bytes.
file(GLOB_RECURSE changelogs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/changelog")
list(FILTER changelogs INCLUDE REGEX "/share/doc/[^/]+/changelog$")
foreach(changelog IN LISTS changelogs)
  execute_process(COMMAND gzip -9nf "${changelog}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${changelog} failed: ${status}")
  endif()
endforeach()
