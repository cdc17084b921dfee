# Run by CPack on the staged tree before the package is made, after
# CPACK_STRIP_FILES stripped the symbols: the compiler's name and version
# (.comment) and the .note section say nothing at run time either, and a
# distribution's packages leave them out (lintian:
# binary-has-unneeded-section).
if(NOT CPACK_EOLFIX_STRIP)
  message(FATAL_ERROR "no strip program was found when the build was configured")
endif()
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_EOLFIX_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${program} failed: ${status}")
  endif()
endforeach()
