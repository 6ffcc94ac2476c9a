// SPDX-License-Identifier: MIT
// Reading a PE32 file's headers and import directory from its image.
#include "pe_image.hpp"

namespace {

// Offsets in the PE/COFF format: the DOS header, the file header after the "PE\0\0" mark, the
// PE32 optional header, a section header and an import descriptor.
constexpr size_t kDosNewHeader = 0x3c;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kOptionalMagic = 0, kOptionalOsVersion = 40, kOptionalSubsystemVersion = 48,
                 kOptionalSubsystem = 68, kOptionalDirectoryCount = 92, kOptionalDirectories = 96;
// The index of the import entry in the optional header's data directories, not an offset.
constexpr size_t kImportDirectory = 1;
constexpr size_t kSectionHeaderSize = 40, kSectionVirtualSize = 8, kSectionAddress = 12,
                 kSectionRawSize = 16, kSectionRawOffset = 20;
constexpr size_t kImportDescriptorSize = 20, kImportLookup = 0, kImportName = 12,
                 kImportAddresses = 16;
constexpr uint32_t kImportByOrdinal = 0x80000000;
constexpr size_t kHintSize = 2;

// Kept in this order, not the section header's, since read_pe_image fills it by position. The size
// is the one in memory, raw_size the bytes held in the file.
struct Section {
  uint32_t address, size, raw_offset, raw_size;
};

// Little-endian reads that fail instead of reading past the image.
struct Reader {
  const std::string& image;
  // Once false it stays false, so a run of reads can be followed by a single check.
  bool ok = true;

  uint32_t get(size_t at, size_t width) {
    // The position is compared first, because the subtraction would wrap for one past the end.
    if (at > image.size() || image.size() - at < width) {
      ok = false;
      return 0;
    }
    uint32_t value = 0;
    // From the last byte down, so the first ends up lowest: 4c 01 gives 0x01, then 0x014c.
    for (size_t i = width; i-- > 0;) {
      value = value << 8 | static_cast<unsigned char>(image[at + i]);
    }
    return value;
  }
  uint16_t u16(size_t at) { return static_cast<uint16_t>(get(at, 2)); }
  uint32_t u32(size_t at) { return get(at, 4); }
  // A string must have its NUL inside the image; one that runs to the end without it fails instead
  // of returning the rest.
  std::string text(size_t at) {
    const size_t end = at < image.size() ? image.find('\0', at) : std::string::npos;
    if (end == std::string::npos) {
      ok = false;
      return {};
    }
    return image.substr(at, end - at);
  }
};

// The file offset of a relative virtual address, through the section that holds it.
bool file_offset(const std::vector<Section>& sections, uint32_t rva, size_t& offset) {
  for (const Section& section : sections) {
    // The address test comes first to keep the unsigned differences from wrapping. Both sizes
    // bound the match, as a section can be larger in memory than in the file. With address 0x2000
    // and raw_offset 0x600, rva 0x2010 gives 0x610.
    if (rva >= section.address && rva - section.address < section.size &&
        rva - section.address < section.raw_size) {
      offset = section.raw_offset + (rva - section.address);
      return true;
    }
  }
  return false;
}

}  // namespace

bool read_pe_image(const std::string& image, PeImage& pe, std::string& error) {
  // Nothing of an earlier image stays in pe. After a failure it holds what was read up to that
  // point.
  pe = PeImage{};
  Reader read{image};
  if (image.compare(0, 2, "MZ") != 0) {
    error = "no MZ header";
    return false;
  }
  const size_t pe_header = read.u32(kDosNewHeader);
  if (read.u32(pe_header) != kPeSignature || !read.ok) {
    error = "no PE signature";
    return false;
  }
  const size_t file_header = pe_header + 4;
  pe.machine = read.u16(file_header);
  const size_t section_count = read.u16(file_header + 2);
  pe.time_stamp = read.u32(file_header + 4);
  pe.symbol_count = read.u32(file_header + 12);
  const size_t optional_size = read.u16(file_header + 16);
  pe.characteristics = read.u16(file_header + 18);
  const size_t optional = file_header + kFileHeaderSize;
  pe.magic = read.u16(optional + kOptionalMagic);
  // Checked before the fields below, whose offsets hold for the PE32 layout; PE32+ places some of
  // them elsewhere.
  if (!read.ok || pe.magic != kPeMagicPe32) {
    error = "no PE32 optional header";
    return false;
  }
  pe.os_version[0] = read.u16(optional + kOptionalOsVersion);
  pe.os_version[1] = read.u16(optional + kOptionalOsVersion + 2);
  pe.subsystem_version[0] = read.u16(optional + kOptionalSubsystemVersion);
  pe.subsystem_version[1] = read.u16(optional + kOptionalSubsystemVersion + 2);
  pe.subsystem = read.u16(optional + kOptionalSubsystem);
  const size_t directory_count = read.u32(optional + kOptionalDirectoryCount);
  uint32_t imports_rva = 0;
  // A directory count of 0 or 1 has no import entry, and imports_rva then stays 0. An entry is 8
  // bytes with its address first, so this one is at 96 + 8 = 104.
  if (directory_count > kImportDirectory) {
    imports_rva = read.u32(optional + kOptionalDirectories + 8 * kImportDirectory);
  }

  std::vector<Section> sections;
  for (size_t i = 0; i < section_count; ++i) {
    // The section table starts where the file header says the optional header ends, so its length
    // is not assumed.
    const size_t at = optional + optional_size + i * kSectionHeaderSize;
    sections.push_back({read.u32(at + kSectionAddress), read.u32(at + kSectionVirtualSize),
                        read.u32(at + kSectionRawOffset), read.u32(at + kSectionRawSize)});
  }
  if (!read.ok) {
    error = "headers cut short";
    return false;
  }
  // An image without imports is a success with both lists empty.
  if (imports_rva == 0) {
    return true;
  }

  size_t descriptor = 0;
  if (!file_offset(sections, imports_rva, descriptor)) {
    error = "the import directory lies in no section";
    return false;
  }
  for (;; descriptor += kImportDescriptorSize) {
    const uint32_t lookup = read.u32(descriptor + kImportLookup);
    const uint32_t name = read.u32(descriptor + kImportName);
    const uint32_t addresses = read.u32(descriptor + kImportAddresses);
    // Has to come before the test for the end: failed reads give 0 and would pass for the closing
    // descriptor of zeros.
    if (!read.ok) {
      error = "the import directory runs past the image";
      return false;
    }
    if (lookup == 0 && name == 0 && addresses == 0) {
      return true;
    }
    size_t at = 0;
    if (!file_offset(sections, name, at)) {
      error = "a DLL name lies in no section";
      return false;
    }
    const std::string dll = read.text(at);
    // Added before its functions are read, so a DLL with an empty lookup table is still listed.
    pe.dlls.push_back(dll);
    // The lookup table, or where an image has none, the address table as the file holds it.
    size_t entry = 0;
    if (!file_offset(sections, lookup != 0 ? lookup : addresses, entry)) {
      error = "the lookup table of " + dll + " lies in no section";
      return false;
    }
    for (;; entry += 4) {
      const uint32_t value = read.u32(entry);
      if (!read.ok) {
        error = "the lookup table of " + dll + " runs past the image";
        return false;
      }
      if (value == 0) {
        break;
      }
      // With the top bit set, the low 16 bits are the ordinal: 0x80000011 becomes "#17".
      if ((value & kImportByOrdinal) != 0) {
        pe.imports.push_back({dll, "#" + std::to_string(value & 0xffff)});
        continue;
      }
      // Otherwise the value is the address of a two-byte hint followed by the function's name.
      size_t hint = 0;
      if (!file_offset(sections, value, hint)) {
        error = "an import name of " + dll + " lies in no section";
        return false;
      }
      pe.imports.push_back({dll, read.text(hint + kHintSize)});
      if (!read.ok) {
        error = "an import name of " + dll + " runs past the image";
        return false;
      }
    }
  }
}
