// SPDX-License-Identifier: MIT
// Prints what a 32-bit Windows executable is and what it imports, one fact a line, read from
// the file itself, for the shell checks of the Windows build (check_windows_*.sh):
//   format PE32 | machine i386 | image executable | subsystem gui
//   os-version 4.0 | subsystem-version 4.0 | time-stamp SECONDS | stripped yes|no
//   dll NAME | import dll function
// where a value it has no name for is given in hexadecimal, and the import's DLL is in lower
// case.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pe_image.hpp"

namespace {

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kalmiro_pe_facts EXE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  PeImage pe;
  std::string error;
  if (!file || !read_pe_image(image, pe, error)) {
    std::fprintf(stderr, "kalmiro_pe_facts: %s: %s\n", argv[1],
                 file ? error.c_str() : "cannot be read");
    return 1;
  }
  std::printf("format PE32\n");
  std::printf("machine %s\n", pe.machine == kPeMachineI386 ? "i386" : hex(pe.machine).c_str());
  std::printf("image %s\n", (pe.characteristics & kPeDll) != 0 ? "dll"
                            : (pe.characteristics & kPeExecutableImage) != 0
                                ? "executable"
                                : hex(pe.characteristics).c_str());
  std::printf("subsystem %s\n", pe.subsystem == kPeSubsystemGui       ? "gui"
                                : pe.subsystem == kPeSubsystemConsole ? "console"
                                                                      : hex(pe.subsystem).c_str());
  std::printf("os-version %u.%u\n", pe.os_version[0], pe.os_version[1]);
  std::printf("subsystem-version %u.%u\n", pe.subsystem_version[0], pe.subsystem_version[1]);
  std::printf("time-stamp %u\n", static_cast<unsigned>(pe.time_stamp));
  // Stripped: no symbol table, and the debug information marked as kept elsewhere.
  const bool stripped = pe.symbol_count == 0 && (pe.characteristics & kPeDebugStripped) != 0;
  std::printf("stripped %s\n", stripped ? "yes" : "no");
  for (const std::string& dll : pe.dlls) {
    std::printf("dll %s\n", dll.c_str());
  }
  for (const PeImport& import : pe.imports) {
    std::printf("import %s %s\n", lower(import.dll).c_str(), import.function.c_str());
  }
  return 0;
}
