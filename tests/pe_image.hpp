// SPDX-License-Identifier: MIT
// A 32-bit Windows executable's headers and imports, read from its image for the tests of what
// the Windows build is and which Windows loads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeImport {
  std::string dll;       // as the image names it
  std::string function;  // the name, or "#N" for an import by ordinal N
};

struct PeImage {
  uint16_t machine = 0;                // the file header's Machine
  uint16_t characteristics = 0;        // the file header's Characteristics
  uint32_t time_stamp = 0;             // the file header's TimeDateStamp, in seconds since 1970
  uint32_t symbol_count = 0;           // the file header's NumberOfSymbols: 0 once stripped
  uint16_t magic = 0;                  // the optional header's Magic: 0x10b for PE32
  uint16_t os_version[2] = {};         // MajorOperatingSystemVersion, MinorOperatingSystemVersion
  uint16_t subsystem_version[2] = {};  // MajorSubsystemVersion, MinorSubsystemVersion
  uint16_t subsystem = 0;
  std::vector<std::string> dlls;  // the import directory's DLLs, in its order
  std::vector<PeImport> imports;
};

constexpr uint16_t kPeMachineI386 = 0x14c;
constexpr uint16_t kPeMagicPe32 = 0x10b;
constexpr uint16_t kPeExecutableImage = 0x0002;  // in Characteristics
constexpr uint16_t kPeDll = 0x2000;              // in Characteristics
constexpr uint16_t kPeDebugStripped = 0x0200;    // in Characteristics
constexpr uint16_t kPeSubsystemGui = 2;
constexpr uint16_t kPeSubsystemConsole = 3;

// Reads the headers and the import directory of a PE32 image; false, with what is wrong in
// error, for an image that is no PE32 file or whose tables reach outside it.
bool read_pe_image(const std::string& image, PeImage& pe, std::string& error);
