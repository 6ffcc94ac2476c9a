# SPDX-License-Identifier: MIT
# The tools that the man page, install and package checks run: found when every one is
# installed. A find module, so that CMake's own switches apply to them:
# CMAKE_REQUIRE_FIND_PACKAGE_KalmiroPackageTools makes a missing one an error (the test
# presets), CMAKE_DISABLE_FIND_PACKAGE_KalmiroPackageTools leaves the checks out.
set(KalmiroPackageTools_MISSING "")
set(tool_variables "")
foreach(tool mandoc groff man dpkg-deb dpkg-shlibdeps dpkg-buildpackage dh lintian unzip)
  string(MAKE_C_IDENTIFIER "KALMIRO_${tool}" tool_variable)
  find_program(${tool_variable} ${tool})
  list(APPEND tool_variables ${tool_variable})
  if(NOT ${tool_variable})
    list(APPEND KalmiroPackageTools_MISSING ${tool})
  endif()
endforeach()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(KalmiroPackageTools REQUIRED_VARS ${tool_variables})
