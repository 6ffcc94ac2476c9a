# SPDX-License-Identifier: MIT
# BUILDINFO.txt, which each package carries: the link mode, the commit (of the checkout, or of
# the tree that `git archive` made), SOURCE_DATE_EPOCH, the compiler's version, and the Debian
# packages, at their exact versions, of the compiler, its libraries, binutils, CMake, the
# Debian package tools and for the Windows build mingw-w64. Only what is the same on two machines
# with the same packages goes in (no path, host, user or time of the build), so that the
# packages stay the same bytes. The configure names the packages; every build fills in the
# commit, since the tree may change between two builds. Run as a script, it does the latter:
#   cmake -DGIT=... -DSOURCES=... -DTEMPLATE=... -DOUTPUT=... -DNEWLINE=LF|CRLF -P buildinfo.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(commit "none (not built from a git checkout)")
  # A tree made by `git archive` names its commit in this file (export-subst, .gitattributes).
  file(STRINGS "${SOURCES}/cmake/archive_commit.txt" archive_commit REGEX "^[0-9a-f]+$")
  if(archive_commit)
    set(commit "${archive_commit}")
  endif()
  if(EXISTS "${SOURCES}/.git")
    set(commit "unknown (git cannot read the checkout)")
    if(GIT)
      execute_process(COMMAND "${GIT}" rev-parse --verify HEAD WORKING_DIRECTORY "${SOURCES}"
        OUTPUT_VARIABLE head RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
        set(commit "${head}")
        # Without optional locks: the Windows build beside this one may ask at the same time.
        execute_process(COMMAND "${GIT}" --no-optional-locks status --porcelain
          --untracked-files=no WORKING_DIRECTORY "${SOURCES}"
          OUTPUT_VARIABLE changes ERROR_QUIET)
        if(changes)
          string(APPEND commit
            "\nNot committed: changes to the commit's files, which the commit alone does not give")
        endif()
      endif()
    endif()
  endif()
  file(READ "${TEMPLATE}" text)
  string(REPLACE "%COMMIT%" "${commit}" text "${text}")
  file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY NEWLINE_STYLE ${NEWLINE})
  return()
endif()

find_program(KALMIRO_DPKG_QUERY dpkg-query)

# kalmiro_debian_package(FILE FORMAT OUTPUT_VARIABLE): dpkg-query's FORMAT for the installed
# package that owns FILE (symbolic links followed), or nothing.
function(kalmiro_debian_package file format output)
  set(${output} "" PARENT_SCOPE)
  if(NOT KALMIRO_DPKG_QUERY OR NOT EXISTS "${file}")
    return()
  endif()
  file(REAL_PATH "${file}" path)
  execute_process(COMMAND ${KALMIRO_DPKG_QUERY} --search "${path}"
    OUTPUT_VARIABLE owner RESULT_VARIABLE result ERROR_QUIET)
  # "libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a", one line an owner.
  string(REGEX REPLACE "\n.*" "" owner "${owner}")
  string(REGEX REPLACE ": .*" "" owner "${owner}")
  if(NOT result EQUAL 0 OR NOT owner OR owner MATCHES " ")
    return()
  endif()
  execute_process(COMMAND ${KALMIRO_DPKG_QUERY} --show "--showformat=${format}" ${owner}
    OUTPUT_VARIABLE shown RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0)
    set(${output} "${shown}" PARENT_SCOPE)
  endif()
endfunction()

# What each build's bytes come from, as "what|file": the package that owns the file.
macro(kalmiro_library_file name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE library_file OUTPUT_STRIP_TRAILING_WHITESPACE)
endmacro()
set(buildinfo_sources "the C++ compiler|${CMAKE_CXX_COMPILER}")
kalmiro_library_file(libstdc++.a)
list(APPEND buildinfo_sources "the C++ library|${library_file}")
kalmiro_library_file(libgcc.a)
list(APPEND buildinfo_sources "GCC's run-time|${library_file}")
if(WIN32)
  kalmiro_library_file(libkernel32.a)
  list(APPEND buildinfo_sources "the mingw-w64 run-time|${library_file}")
  find_file(KALMIRO_WINDOWS_H windows.h)
  list(APPEND buildinfo_sources "the mingw-w64 headers|${KALMIRO_WINDOWS_H}")
  set(buildinfo_newline CRLF)
else()
  kalmiro_library_file(libc.a)
  list(APPEND buildinfo_sources "the C library|${library_file}")
  set(buildinfo_newline LF)
endif()
# The linker that the compiler runs (CMake's own choice for clang may be another one), and with
# it the assembler and the tools that strip the program.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-prog-name=ld
  OUTPUT_VARIABLE linker OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${linker}")
  find_program(KALMIRO_COMPILERS_LINKER "${linker}" NO_CMAKE_FIND_ROOT_PATH)
  set(linker "${KALMIRO_COMPILERS_LINKER}")
endif()
list(APPEND buildinfo_sources "binutils|${linker}" "CMake|${CMAKE_COMMAND}")
if(NOT WIN32)
  # The tools that build and pack the Debian package.
  foreach(tool dpkg-buildpackage dh dpkg-deb)
    find_program(KALMIRO_${tool}_PROGRAM ${tool})
    if(KALMIRO_${tool}_PROGRAM)
      list(APPEND buildinfo_sources "${tool}|${KALMIRO_${tool}_PROGRAM}")
    endif()
  endforeach()
endif()

# How the program is linked, which the package's name does not say.
if(WIN32)
  set(buildinfo_link "static: the mingw-w64 run-time and the C++ library are in the program")
elseif(KALMIRO_STATIC_LINK)
  set(buildinfo_link "static: the C library and GCC's run-time are in the program")
elseif(CMAKE_POSITION_INDEPENDENT_CODE)
  set(buildinfo_link "dynamic, a PIE: the system's shared C and C++ libraries")
else()
  set(buildinfo_link "dynamic: the system's shared C and C++ libraries")
endif()

# One line a package, in the form apt-get install takes, with what it gave the build.
set(buildinfo_packages "")
set(buildinfo_roles "")
foreach(source IN LISTS buildinfo_sources)
  string(REGEX MATCH "^[^|]*" role "${source}")
  string(REGEX REPLACE "^[^|]*[|]" "" file "${source}")
  kalmiro_debian_package("${file}" "\${binary:Package}=\${Version}" package)
  if(NOT package)
    set(package "(no Debian package)")
  endif()
  list(FIND buildinfo_packages "${package}" index)
  if(index LESS 0 OR package STREQUAL "(no Debian package)")
    list(APPEND buildinfo_packages "${package}")
    list(APPEND buildinfo_roles "${role}")
  else()
    list(GET buildinfo_roles ${index} roles)
    list(REMOVE_AT buildinfo_roles ${index})
    list(INSERT buildinfo_roles ${index} "${roles}, ${role}")
  endif()
endforeach()
set(buildinfo_package_lines "")
foreach(package role IN ZIP_LISTS buildinfo_packages buildinfo_roles)
  string(APPEND buildinfo_package_lines "  ${package}  ${role}\n")
endforeach()

# The compiler's own words for its version: mingw-w64's reports 12.0.0 in its macros, where
# CMake reads the version.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version
  OUTPUT_VARIABLE buildinfo_compiler ERROR_QUIET)
string(REGEX REPLACE "\n.*" "" buildinfo_compiler "${buildinfo_compiler}")

# The time in words too, from CMake's own clock, which SOURCE_DATE_EPOCH sets.
set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${KALMIRO_SOURCE_DATE_EPOCH})
string(TIMESTAMP buildinfo_time "%Y-%m-%d %H:%M:%S UTC" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
if(caller_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

set(buildinfo_template ${CMAKE_BINARY_DIR}/BUILDINFO.txt.in)
set(KALMIRO_BUILDINFO ${CMAKE_BINARY_DIR}/BUILDINFO.txt)
file(CONFIGURE OUTPUT ${buildinfo_template} CONTENT [=[
Kalmiro @PROJECT_VERSION@ for @CMAKE_SYSTEM_NAME@ @CMAKE_SYSTEM_PROCESSOR@
Link: @buildinfo_link@
Commit: %COMMIT%
SOURCE_DATE_EPOCH: @KALMIRO_SOURCE_DATE_EPOCH@ (@buildinfo_time@)
Compiler: @buildinfo_compiler@
Built with these Debian packages, named as apt-get install takes them:
@buildinfo_package_lines@]=] @ONLY)
add_custom_target(kalmiro_buildinfo ALL
  COMMAND ${CMAKE_COMMAND} -DGIT=${KALMIRO_GIT} -DSOURCES=${PROJECT_SOURCE_DIR}
    -DTEMPLATE=${buildinfo_template} -DOUTPUT=${KALMIRO_BUILDINFO}
    -DNEWLINE=${buildinfo_newline} -P ${CMAKE_CURRENT_LIST_FILE}
  BYPRODUCTS ${KALMIRO_BUILDINFO}
  COMMENT "Naming the commit in BUILDINFO.txt"
  VERBATIM)
