# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, and the two packages CPack makes: the Debian package of
# the native build and the zip of the Windows build.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/buildinfo.cmake)

set(CPACK_PACKAGE_NAME kalmiro)
set(CPACK_PACKAGE_VENDOR "The Kalmiro developers")
set(CPACK_PACKAGE_CONTACT "${KALMIRO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prime generator for fixed ranges of odd numbers")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_modes.cmake)

if(WIN32)
  # The zip unpacks into one folder: the program, and the Windows README, the licence and
  # BUILDINFO.txt as Windows text files.
  configure_file(doc/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS kalmiro RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    ${KALMIRO_BUILDINFO} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kalmiro-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # The users' README: README.md without the set-up from source.
  set(user_readme ${CMAKE_CURRENT_BINARY_DIR}/user_readme/README.md)
  add_custom_command(
    OUTPUT ${user_readme}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${user_readme}
      -P ${PROJECT_SOURCE_DIR}/cmake/user_readme.cmake
    DEPENDS README.md cmake/user_readme.cmake
    VERBATIM)
  install(TARGETS kalmiro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${user_readme} LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)
  install(FILES doc/kalmiro.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT documents)
  # `cmake --build BUILD --target uninstall` removes what the last install wrote.
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)

  # The package follows Debian's layout instead: the man page, the users' README and the
  # changelog compressed without a time stamp, and the licence in the copyright file. `cmake --install`
  # leaves these out.
  set(debian_files ${CMAKE_CURRENT_BINARY_DIR}/debian)
  add_custom_command(
    OUTPUT ${debian_files}/kalmiro.1.gz ${debian_files}/changelog.gz ${debian_files}/README.md.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/kalmiro.1
      ${PROJECT_SOURCE_DIR}/doc/changelog ${user_readme} ${debian_files}
    COMMAND gzip -9nf ${debian_files}/kalmiro.1 ${debian_files}/changelog
      ${debian_files}/README.md
    DEPENDS doc/kalmiro.1 doc/changelog ${user_readme}
    VERBATIM)
  add_custom_target(kalmiro_debian_files ALL
    DEPENDS ${user_readme} ${debian_files}/kalmiro.1.gz ${debian_files}/changelog.gz
      ${debian_files}/README.md.gz)
  install(FILES ${debian_files}/kalmiro.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  # The static program carries the C library and GCC's run-time, whose terms its copyright
  # file adds. The dynamically linked one is only Kalmiro's own code, and takes both files
  # from the Debian source package. Lintian findings that the package keeps on purpose are in
  # the overrides file, each with its reason.
  if(KALMIRO_STATIC_LINK)
    set(copyright_file doc/copyright)
    set(lintian_overrides doc/lintian-overrides)
  else()
    set(copyright_file packaging/debian/copyright)
    # Without the paragraphs on the Debian changelog, which this package does not have: lintian
    # notes an override that matches nothing.
    set(debian_overrides packaging/debian/kalmiro.lintian-overrides)
    file(READ ${debian_overrides} overrides)
    string(REGEX REPLACE "\n\n([^\n]+\n)*[^\n]*changelog\\.Debian\\.gz[^\n]*(\n[^\n]+)*" ""
      overrides "${overrides}")
    set(lintian_overrides ${debian_files}/lintian-overrides)
    file(CONFIGURE OUTPUT ${lintian_overrides} CONTENT "${overrides}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_overrides})
  endif()
  install(FILES ${debian_files}/changelog.gz ${debian_files}/README.md.gz ${copyright_file}
    ${KALMIRO_BUILDINFO} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${lintian_overrides} RENAME kalmiro
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL program debian)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The first line of the field is the summary above.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Kalmiro finds every prime in one of 2049 fixed ranges with a sieve of
Eratosthenes and writes a plain text report: the command line, the number
of primes, the seconds of sieving, then the primes one per line.
.
The ranges are the odd numbers from 3 to 65535, and 2048 blocks of 2^20
numbers each that together reach 2^31 - 1. Blocks are independent runs,
so a whole sweep spreads over all cores with xargs. Without a valid range
the program writes a help file. It prints nothing on a normal run.]=])

  if(KALMIRO_STATIC_LINK)
    # Built-Using names the source packages whose code the static program carries, at the
    # versions installed here: the C library and GCC's run-time libraries.
    set(built_using "")
    foreach(library libc.a libstdc++.a libgcc.a libgcc_eh.a)
      kalmiro_library_file(${library})
      kalmiro_debian_package("${library_file}" "\${source:Package} (= \${source:Version})"
        source)
      if(source)
        list(APPEND built_using "${source}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES built_using)
    list(SORT built_using)
    if(built_using)
      list(JOIN built_using ", " built_using)
      # CPack has no variable for Built-Using, so the field follows the Source line, which
      # names the package's own source.
      set(CPACK_DEBIAN_PACKAGE_SOURCE "kalmiro\nBuilt-Using: ${built_using}")
    endif()
  endif()
endif()

include(CPack)
