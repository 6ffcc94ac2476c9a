# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, and the zip of the Windows build, which CPack makes. The
# Debian package is built from packaging/debian by dpkg-buildpackage (tools/make-release).
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/buildinfo.cmake)

if(WIN32)
  set(CPACK_PACKAGE_NAME kalmiro)
  set(CPACK_PACKAGE_VENDOR "The Kalmiro developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prime generator for fixed ranges of odd numbers")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_modes.cmake)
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
  include(CPack)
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
  add_custom_target(kalmiro_user_readme ALL DEPENDS ${user_readme})
  # `cmake --build BUILD --target uninstall` removes what the last install wrote.
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
endif()
