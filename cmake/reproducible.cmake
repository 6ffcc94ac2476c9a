# SPDX-License-Identifier: MIT
# The zip, and BUILDINFO.txt in each package, come out as the same bytes whatever the
# builder's clock, time zone, umask and checkout: one time for every time stamp
# (SOURCE_DATE_EPOCH), UTC, and fixed modes.

include(${CMAKE_CURRENT_LIST_DIR}/changelog_epoch.cmake)

# The caller's SOURCE_DATE_EPOCH, else the time of the last commit, else, outside a git
# checkout, the date of the changelog's latest entry.
find_program(KALMIRO_GIT git)
if(DEFINED KALMIRO_SOURCE_DATE_EPOCH)
  # Handed down by the native build to the Windows build beside it.
elseif(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KALMIRO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(git_result 1)
  if(KALMIRO_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${KALMIRO_GIT} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_result ERROR_QUIET)
    # A new commit, checkout or reset appends to HEAD's log: the configure runs again and
    # takes the new time (and BUILDINFO.txt the new commit).
    execute_process(COMMAND ${KALMIRO_GIT} rev-parse --path-format=absolute --git-path logs/HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head_log AND EXISTS "${head_log}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
    endif()
  endif()
  if(git_result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(KALMIRO_SOURCE_DATE_EPOCH ${commit_time})
  else()
    kalmiro_changelog_epoch(${PROJECT_SOURCE_DIR}/doc/changelog KALMIRO_SOURCE_DATE_EPOCH)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/doc/changelog)
  endif()
endif()

# Directories that `cmake --install` and CPack create are 0755 under any umask; install()
# gives files 0644 and programs 0755 by itself.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# CPack reads both from its environment when it writes the zip: the entry times, and the
# local (DOS) times in UTC.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/CPackEnvironment.cmake CONTENT [=[
set(ENV{SOURCE_DATE_EPOCH} "@KALMIRO_SOURCE_DATE_EPOCH@")
set(ENV{TZ} "UTC")
]=] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackEnvironment.cmake)
