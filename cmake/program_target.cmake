# SPDX-License-Identifier: MIT
# How the program, the kalmiro target, is linked: on Windows a GUI-subsystem program for
# Windows NT 4.0 with its icon, version and manifest; on Linux statically (KALMIRO_STATIC) or
# dynamically. KALMIRO_STATIC_LINK says which the Linux
# program got, for the link mode that BUILDINFO.txt names.
set(KALMIRO_STATIC_LINK OFF)
if(WIN32)
  # A GUI-subsystem program (no console window) that needs no DLL beside the system's.
  set_target_properties(kalmiro PROPERTIES WIN32_EXECUTABLE ON)
  target_link_options(kalmiro PRIVATE -static -static-libgcc -static-libstdc++)
  enable_language(RC)
  configure_file(src/windows/kalmiro.rc.in kalmiro.rc @ONLY)
  configure_file(src/windows/kalmiro.exe.manifest.in kalmiro.exe.manifest @ONLY)
  target_sources(kalmiro PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/kalmiro.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/kalmiro.rc APPEND PROPERTY OBJECT_DEPENDS
    ${CMAKE_CURRENT_BINARY_DIR}/kalmiro.exe.manifest
    ${PROJECT_SOURCE_DIR}/src/windows/kalmiro.ico)
  # Windows NT 4.0 loads programs that ask for subsystem and system version 4.0 at most.
  target_link_options(kalmiro PRIVATE
    -Wl,--major-subsystem-version,4,--minor-subsystem-version,0
    -Wl,--major-os-version,4,--minor-os-version,0)
  # The linker takes the PE header's time stamp from SOURCE_DATE_EPOCH.
  set_property(TARGET kalmiro PROPERTY CXX_LINKER_LAUNCHER
    ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KALMIRO_SOURCE_DATE_EPOCH})
elseif(KALMIRO_STATIC AND NOT KALMIRO_SANITIZE AND NOT KALMIRO_FUZZ)
  # Linked statically on Linux too: no dynamic loader and no shared C++ run-time to map and
  # relocate at start-up, which is most of a short run's fixed cost and of its resident memory.
  # The sanitizers' run-times (the fuzz build has them too) need a dynamic link.
  # Unused sections of the static libraries are dropped too: less of the file to map.
  set(KALMIRO_STATIC_LINK ON)
  target_link_options(kalmiro PRIVATE -static -Wl,--gc-sections)
elseif(NOT KALMIRO_SANITIZE AND NOT KALMIRO_FUZZ)
  # The sections of the program's own code that nothing calls are dropped here too.
  target_link_options(kalmiro PRIVATE -Wl,--gc-sections)
endif()

# The compiler's version string, from every object linked in (for the static program, those
# of the static libraries too): nothing the program needs, and lintian notes it. GNU objcopy
# only: llvm-objcopy refuses the static program's relocation sections.
if(NOT WIN32 AND CMAKE_OBJCOPY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_custom_command(TARGET kalmiro POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:kalmiro> VERBATIM)
endif()
