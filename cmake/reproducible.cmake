# SPDX-License-Identifier: MIT
# The packages come out as the same bytes whatever the builder's clock, time zone, umask and
# checkout: one time for every time stamp (SOURCE_DATE_EPOCH), UTC, and fixed modes.

# The caller's SOURCE_DATE_EPOCH, else the time of the last commit, else, outside a git
# checkout, the date of the changelog's latest entry.
if(DEFINED KALMIRO_SOURCE_DATE_EPOCH)
  # Handed down by the native build to the Windows build beside it.
elseif(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KALMIRO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(KALMIRO_SOURCE_DATE_EPOCH 1797919200)  # Tue, 22 Dec 2026 06:00:00 +0000
  find_program(KALMIRO_GIT git)
  if(KALMIRO_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${KALMIRO_GIT} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_result ERROR_QUIET)
    if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(KALMIRO_SOURCE_DATE_EPOCH ${commit_time})
    endif()
  endif()
endif()

# Directories that `cmake --install` and CPack create are 0755 under any umask; install()
# gives files 0644 and programs 0755 by itself.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# CPack reads both from its environment when it writes the archives: the ar, tar and zip
# entry times, and the zip's local (DOS) times in UTC.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CPackEnvironment.cmake CONTENT [=[
set(ENV{SOURCE_DATE_EPOCH} "@KALMIRO_SOURCE_DATE_EPOCH@")
set(ENV{TZ} "UTC")
]=] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackEnvironment.cmake)
