# SPDX-License-Identifier: MIT
# `cmake --build BUILD --target uninstall`: removes the files that the last `cmake --install`
# of BUILD wrote, as listed in its install_manifest.txt. Directories stay.
if(NOT EXISTS install_manifest.txt)
  message(FATAL_ERROR "no install_manifest.txt here: nothing was installed from this build")
endif()
file(STRINGS install_manifest.txt installed)
foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
