// SPDX-License-Identifier: MIT
// Reading a 64-bit ELF file's header and program headers from its image.
#include "elf_image.hpp"

#include <cstring>

bool read_elf_image(const std::string& image, ElfImage& elf) {
  if (image.size() < sizeof elf.header || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
      image[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  std::memcpy(&elf.header, image.data(), sizeof elf.header);
  elf.segments.clear();
  for (size_t i = 0; i < elf.header.e_phnum; ++i) {
    const size_t at = elf.header.e_phoff + i * elf.header.e_phentsize;
    Elf64_Phdr segment;
    if (at + sizeof segment > image.size()) {
      return false;
    }
    std::memcpy(&segment, image.data() + at, sizeof segment);
    elf.segments.push_back(segment);
  }
  return true;
}
