# SPDX-License-Identifier: MIT
# Run by CPack before and after it packs (CPACK_PRE_BUILD_SCRIPTS, CPACK_POST_BUILD_SCRIPTS), so
# that no mode in a package depends on the builder's umask. Before: every directory of the
# staged tree becomes 0755 (install() fixes the files' modes itself). After: the members of a
# .deb's ar archive, written from files that CPack created under the umask, become 0644.
if(DEFINED CPACK_PACKAGE_FILES)
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
      continue()
    endif()
    file(SIZE "${package}" package_size)
    # Past the 8-byte magic, each member has a 60-byte header: the mode is 8 octal digits at
    # byte 40, the size 10 decimal digits at byte 48; data is padded to an even length.
    set(header 8)
    while(header LESS package_size)
      math(EXPR mode_offset "${header} + 40")
      math(EXPR size_offset "${header} + 48")
      file(READ "${package}" size OFFSET ${size_offset} LIMIT 10)
      execute_process(
        COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
          sh "${package}" ${mode_offset}
        RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "could not set the modes in ${package}")
      endif()
      string(STRIP "${size}" size)
      math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
    endwhile()
  endforeach()
else()
  file(GLOB_RECURSE directories LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  foreach(directory "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${directories})
    if(IS_DIRECTORY "${directory}" AND NOT IS_SYMLINK "${directory}")
      file(CHMOD "${directory}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endif()
