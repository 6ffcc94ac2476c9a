# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, the two packages CPack makes (the Debian package of the
# native build, the zip of the Windows build), and the Windows build that a native build
# cross-compiles beside itself for its tests and its zip.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME kalmiro)
set(CPACK_PACKAGE_VENDOR "The Kalmiro developers")
set(KALMIRO_MAINTAINER "Kalmiro developers <kalmiro@users.noreply.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${KALMIRO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prime generator for fixed ranges of odd numbers")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The zip holds the program and, as a Windows text file, the README, side by side.
  configure_file(README.md README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS kalmiro RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kalmiro-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Windows NT 4.0 loads programs that ask for subsystem and system version 4.0 at most.
  target_link_options(kalmiro PRIVATE
    -Wl,--major-subsystem-version,4,--minor-subsystem-version,0
    -Wl,--major-os-version,4,--minor-os-version,0)
else()
  install(TARGETS kalmiro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  install(FILES doc/kalmiro.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

  # The package follows Debian's layout instead of the plain man page: the man page and the
  # changelog compressed without a time stamp, and a copyright file. `cmake --install`
  # leaves these out.
  set(debian_files ${CMAKE_CURRENT_BINARY_DIR}/debian)
  add_custom_command(
    OUTPUT ${debian_files}/kalmiro.1.gz ${debian_files}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/kalmiro.1
      ${PROJECT_SOURCE_DIR}/doc/changelog ${debian_files}
    COMMAND gzip -9nf ${debian_files}/kalmiro.1 ${debian_files}/changelog
    DEPENDS doc/kalmiro.1 doc/changelog
    VERBATIM)
  add_custom_target(kalmiro_debian_files ALL
    DEPENDS ${debian_files}/kalmiro.1.gz ${debian_files}/changelog.gz)
  install(FILES ${debian_files}/kalmiro.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${debian_files}/changelog.gz doc/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  # Lintian findings that the package keeps on purpose, each with its reason in the file.
  if(EXISTS ${PROJECT_SOURCE_DIR}/doc/lintian-overrides)
    install(FILES doc/lintian-overrides RENAME kalmiro
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL program debian)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The first line of the field is the summary above.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Kalmiro finds every prime in one of 2049 fixed ranges with a sieve of
Eratosthenes and writes a plain text report: the command line, the number
of primes, the seconds of sieving, then the primes one per line.
.
The ranges are the odd numbers from 3 to 65535, and 2048 blocks of 2^20
numbers each that together reach 2^31 - 1. Blocks are independent runs,
so a whole sweep spreads over all cores with xargs. Without a valid range
the program writes a help file. It prints nothing on a normal run.]=])

  # The Windows build, cross-compiled with the mingw-w64 toolchain into windows/ of this build
  # tree: the tests run it under wine, and its zip comes from its own CPack configuration.
  option(KALMIRO_WINDOWS_PACKAGE "Cross-build kalmiro.exe beside the native program for its zip"
    OFF)
  if(KALMIRO_WINDOWS_PACKAGE OR KALMIRO_WINDOWS_TESTS)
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
        -DKALMIRO_TESTS=OFF
        -DKALMIRO_WERROR=${KALMIRO_WERROR}
        -DCPACK_PACKAGE_DIRECTORY=${CMAKE_BINARY_DIR}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${KALMIRO_WINDOWS_PROGRAM})
  endif()
endif()

include(CPack)
