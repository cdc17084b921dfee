# Run by CPack on the staged tree, last before the package is made: every
# directory in it is 0755. install() and the scripts before this one make
# them under the umask of whoever builds the package (002 gives 0775, and
# lintian warns: non-standard-dir-perm); the files have their modes from
# install() already.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" DIRECTORY_PERMISSIONS ${CPACK_EOLFIX_DIRECTORY_PERMISSIONS})
