# Run by CPack on the staged tree before the package is made: Debian's zsh
# does not look in /usr/share/zsh/site-functions (only the one under
# /usr/local is on its fpath), but in /usr/share/zsh/vendor-completions,
# where Debian packages put their completions.
file(GLOB_RECURSE functions "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*_eolfix")
list(FILTER functions INCLUDE REGEX "/share/zsh/site-functions/_eolfix$")
foreach(function IN LISTS functions)
  get_filename_component(site_functions "${function}" DIRECTORY)
  get_filename_component(zsh "${site_functions}" DIRECTORY)
  file(MAKE_DIRECTORY "${zsh}/vendor-completions")
  file(RENAME "${function}" "${zsh}/vendor-completions/_eolfix")
  file(GLOB left "${site_functions}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${site_functions}")
  endif()
endforeach()
