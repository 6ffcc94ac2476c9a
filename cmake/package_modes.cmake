# SPDX-License-Identifier: MIT
# Run by CPack before it packs the zip (CPACK_PRE_BUILD_SCRIPTS), so that no mode in it depends
# on the builder's umask: every directory of the staged tree becomes 0755 (install() fixes the
# files' modes itself).
file(GLOB_RECURSE directories LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(directory "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${directories})
  if(IS_DIRECTORY "${directory}" AND NOT IS_SYMLINK "${directory}")
    file(CHMOD "${directory}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
