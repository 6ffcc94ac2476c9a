# SPDX-License-Identifier: MIT
# The Windows build, cross-compiled with the mingw-w64 toolchain into windows/ of this build
# tree: the tests run it under wine, and its zip comes from its own CPack configuration.
include(ExternalProject)
set(KALMIRO_WINDOWS_BUILD_DIR ${CMAKE_BINARY_DIR}/windows)
set(KALMIRO_WINDOWS_PROGRAM ${KALMIRO_WINDOWS_BUILD_DIR}/kalmiro.exe)
ExternalProject_Add(kalmiro_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KALMIRO_WINDOWS_BUILD_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/i686-w64-mingw32.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_TESTING=OFF
    -DKALMIRO_WERROR=${KALMIRO_WERROR}
    -DKALMIRO_SOURCE_DATE_EPOCH=${KALMIRO_SOURCE_DATE_EPOCH}
    -DCPACK_PACKAGE_DIRECTORY=${CMAKE_BINARY_DIR}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KALMIRO_WINDOWS_PROGRAM})
