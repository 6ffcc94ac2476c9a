// SPDX-License-Identifier: MIT
// A 64-bit ELF file's header and program headers, read from its image for the tests of how the
// program is linked and where its code lies.
#pragma once

#include <elf.h>

#include <string>
#include <vector>

struct ElfImage {
  Elf64_Ehdr header{};
  std::vector<Elf64_Phdr> segments;  // the program headers, in their order
};

// Reads the header and the program headers; false for an image that is no 64-bit ELF file or
// too short to hold them.
bool read_elf_image(const std::string& image, ElfImage& elf);
