// SPDX-License-Identifier: MIT
// Prints what an ELF program is, one fact a line, read from the file itself, for the shell
// checks of the built and packaged programs (of any class, byte order and machine):
//   class 32|64 | data lsb|msb | machine NAME | type executable|pie|shared|N
//   linking static|dynamic | relro yes|no | bind-now yes|no
//   section NAME | dynamic-symbol NAME | arm-vfp-args N (Tag_ABI_VFP_args, where the program
//   has ARM build attributes)
// where a machine it has no name for is given as its number.
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSectionArmAttributes = 0x70000003;  // SHT_ARM_ATTRIBUTES
constexpr uint64_t kTagFile = 1;                        // the attributes of the whole file
constexpr uint64_t kTagVfpArgs = 28;                    // Tag_ABI_VFP_args
constexpr uint64_t kTagCompatibility = 32;              // a number, then a string

// Reads the image's integers in its byte order, failing instead of reading past it.
struct Reader {
  // A reference, not a copy, so the string must outlive the Reader; main keeps both until it
  // returns.
  const std::string& image;
  bool msb = false;
  // Sticky: a failed read clears it and nothing sets it again, so callers can make a run of reads
  // and test it once afterwards.
  bool ok = true;

  // The position is compared with the size first, so that the subtraction cannot wrap below zero.
  // A read that does not fit yields 0.
  uint64_t get(uint64_t at, size_t width) {
    if (at > image.size() || image.size() - at < width) {
      ok = false;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      // Takes the most significant byte first in either order. The lsb bytes 3E 00 at width 2 are
      // read as 00, then 3E, giving 62, which is EM_X86_64.
      const auto byte = static_cast<unsigned char>(image[at + (msb ? i : width - 1 - i)]);
      value = value << 8 | byte;
    }
    return value;
  }
  // The string must end in a NUL inside the image; without one the read fails and the result is
  // empty. The NUL is not part of the result, so callers that step over a string add 1.
  std::string text(uint64_t at) {
    const size_t end = at < image.size() ? image.find('\0', at) : std::string::npos;
    if (end == std::string::npos) {
      ok = false;
      return {};
    }
    return image.substr(at, end - at);
  }
};

// The fields of the headers that the facts need, at their offsets for the class.
struct Layout {
  size_t word;  // 4 or 8
  size_t type = 16, machine = 18;
  size_t phoff, shoff, phentsize, phnum, shentsize, shnum, shstrndx;
  size_t p_type = 0, p_offset, p_filesz;
  size_t sh_name = 0, sh_type = 4, sh_offset, sh_size, sh_link;
  size_t sym_size, d_size;
};

// The values are positional and must follow the order of Layout's members. The classes part at
// phoff: the entry address before it, at 24, takes 4 bytes here and 8 in the other, giving 28 and
// 32.
constexpr Layout kLayout32{4, 16, 18, 28, 32, 42, 44, 46, 48, 50,
                           0, 4,  16, 0,  4,  16, 20, 24, 16, 8};
constexpr Layout kLayout64{8, 16, 18, 32, 40, 54, 56, 58, 60, 62,
                           0, 8,  32, 0,  4,  24, 32, 40, 24, 16};

struct Section {
  // Holds the name's offset in the string table, as decimal digits, until main replaces it with
  // the text.
  std::string name;
  uint64_t type, offset, size, link;
};

// Null for a machine without a name here, which makes main print the number.
const char* machine_name(uint64_t machine) {
  switch (machine) {
    case EM_386:
      return "i386";
    case EM_X86_64:
      return "x86-64";
    case EM_AARCH64:
      return "aarch64";
    case EM_ARM:
      return "arm";
    case EM_MIPS:
      return "mips";
    case EM_PPC64:
      return "ppc64";
    case EM_S390:
      return "s390";
    default:
      return nullptr;
  }
}

// Decodes a ULEB128 number, seven bits a byte with the lowest group first, and moves the position
// past it: 81 01 gives 1 + (1 << 7) = 129. A number still unfinished at the end, or after ten
// bytes, clears ok and gives 0.
uint64_t uleb(Reader& read, uint64_t& at, uint64_t end) {
  uint64_t value = 0;
  for (unsigned shift = 0; at < end && shift < 64; shift += 7) {
    const uint64_t byte = read.get(at++, 1);
    value |= (byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  read.ok = false;
  return 0;
}

// Tag_ABI_VFP_args from the "aeabi" attributes of the whole file; -1 where it is not given.
long vfp_args(Reader& read, const Section& section) {
  uint64_t at = section.offset;
  const uint64_t end = section.offset + section.size;
  // The section opens with a format version byte, 'A'; the vendors' subsections follow it.
  if (read.get(at++, 1) != 'A') {
    return -1;
  }
  while (at < end && read.ok) {
    // The length counts its own four bytes, so it is added to the position where it starts.
    const uint64_t vendor_end = at + read.get(at, 4);
    const std::string vendor = read.text(at + 4);
    uint64_t inner = at + 4 + vendor.size() + 1;
    while (vendor == "aeabi" && inner < vendor_end && read.ok) {
      const uint64_t tag = uleb(read, inner, vendor_end);
      // This length counts from the tag, which is one byte before the position reached by now.
      const uint64_t attributes_end = inner - 1 + read.get(inner, 4);
      inner += 4;
      while (tag == kTagFile && inner < attributes_end && read.ok) {
        const uint64_t attribute = uleb(read, inner, attributes_end);
        // Tags 4, 5 and 67 and the odd ones above 32 take a string; 32 a number and a string.
        if (attribute == 4 || attribute == 5 || attribute == 67 ||
            (attribute > kTagCompatibility && attribute % 2 == 1)) {
          inner += read.text(inner).size() + 1;
          continue;
        }
        const uint64_t value = uleb(read, inner, attributes_end);
        if (attribute == kTagCompatibility) {
          // The number was consumed above; the string is what remains.
          inner += read.text(inner).size() + 1;
        } else if (attribute == kTagVfpArgs) {
          return static_cast<long>(value);
        }
      }
      // Passes over whatever is left, which for a tag other than the whole file's is the entire
      // block.
      inner = attributes_end;
    }
    at = vendor_end;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: elf_facts PROGRAM\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // The size is tested before the identification bytes are indexed. Reading through the iterators
  // leaves the stream's state alone, so the stream tests false here when the open failed.
  if (!file || image.size() < EI_NIDENT || image.compare(0, SELFMAG, ELFMAG) != 0 ||
      (image[EI_CLASS] != ELFCLASS32 && image[EI_CLASS] != ELFCLASS64)) {
    std::fprintf(stderr, "elf_facts: %s is no ELF file\n", argv[1]);
    return 1;
  }
  const bool wide = image[EI_CLASS] == ELFCLASS64;
  const Layout& l = wide ? kLayout64 : kLayout32;
  Reader read{image, image[EI_DATA] == ELFDATA2MSB};
  const uint64_t type = read.get(l.type, 2), machine = read.get(l.machine, 2);
  const uint64_t phoff = read.get(l.phoff, l.word), shoff = read.get(l.shoff, l.word);
  // The counts are two-byte fields, which limits the loops over the headers to 65535 rounds even
  // when reads fail.
  const uint64_t phentsize = read.get(l.phentsize, 2), phnum = read.get(l.phnum, 2);
  const uint64_t shentsize = read.get(l.shentsize, 2), shnum = read.get(l.shnum, 2);
  const uint64_t shstrndx = read.get(l.shstrndx, 2);

  bool interpreter = false, relro = false, bind_now = false;
  for (uint64_t i = 0; i < phnum; ++i) {
    const uint64_t at = phoff + i * phentsize;
    const uint64_t segment = read.get(at + l.p_type, 4);
    interpreter |= segment == PT_INTERP;
    relro |= segment == PT_GNU_RELRO;
    if (segment != PT_DYNAMIC) {
      continue;
    }
    const uint64_t offset = read.get(at + l.p_offset, l.word);
    const uint64_t size = read.get(at + l.p_filesz, l.word);
    for (uint64_t entry = offset; entry + l.d_size <= offset + size && read.ok; entry += l.d_size) {
      const uint64_t tag = read.get(entry, l.word), value = read.get(entry + l.word, l.word);
      // Immediate binding can be asked for in three ways, by a tag of its own or by a bit in
      // either flags entry; one is enough.
      bind_now |= tag == DT_BIND_NOW || (tag == DT_FLAGS && (value & DF_BIND_NOW) != 0) ||
                  (tag == DT_FLAGS_1 && (value & DF_1_NOW) != 0);
      // DT_NULL ends the table, whatever room the segment has after it. A failed read gives 0, the
      // same value, and stops here too.
      if (tag == DT_NULL) {
        break;
      }
    }
  }

  std::vector<Section> sections;
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint64_t at = shoff + i * shentsize;
    sections.push_back({std::to_string(read.get(at + l.sh_name, 4)), read.get(at + l.sh_type, 4),
                        read.get(at + l.sh_offset, l.word), read.get(at + l.sh_size, l.word),
                        read.get(at + l.sh_link, 4)});
  }
  // A second pass, since the section that holds the names can come after the sections it names.
  if (shstrndx < sections.size()) {
    for (Section& section : sections) {
      section.name = read.text(sections[shstrndx].offset + std::stoull(section.name));
    }
  }
  // Checked before the first fact is printed, so bad headers leave standard output empty.
  if (!read.ok) {
    std::fprintf(stderr, "elf_facts: %s: its headers run past the file\n", argv[1]);
    return 1;
  }

  std::printf("class %d\n", wide ? 64 : 32);
  std::printf("data %s\n", read.msb ? "msb" : "lsb");
  const char* name = machine_name(machine);
  name != nullptr ? std::printf("machine %s\n", name)
                  : std::printf("machine %llu\n", static_cast<unsigned long long>(machine));
  // The interpreter segment decides both this and the linking line, so "pie" never appears
  // together with "linking static".
  const char* kind = type == ET_EXEC                 ? "executable"
                     : type == ET_DYN && interpreter ? "pie"
                     : type == ET_DYN                ? "shared"
                                                     : nullptr;
  kind != nullptr ? std::printf("type %s\n", kind)
                  : std::printf("type %llu\n", static_cast<unsigned long long>(type));
  std::printf("linking %s\n", interpreter ? "dynamic" : "static");
  std::printf("relro %s\n", relro ? "yes" : "no");
  std::printf("bind-now %s\n", bind_now ? "yes" : "no");
  for (const Section& section : sections) {
    std::printf("section %s\n", section.name.c_str());
  }
  for (const Section& section : sections) {
    // A symbol table's link is the index of the section that holds its strings.
    if (section.type == SHT_DYNSYM && section.link < sections.size()) {
      for (uint64_t at = section.offset; at + l.sym_size <= section.offset + section.size;
           at += l.sym_size) {
        // The name's offset is the first four bytes of a symbol in both classes, so Layout has no
        // field for it.
        const std::string symbol = read.text(sections[section.link].offset + read.get(at, 4));
        // Symbols without a name, such as the null entry that opens the table, are left out.
        if (!symbol.empty()) {
          std::printf("dynamic-symbol %s\n", symbol.c_str());
        }
      }
    }
    if (section.type == kSectionArmAttributes) {
      const long args = vfp_args(read, section);
      // 0 is a value that was given and is printed; only -1 leaves the line out.
      if (args >= 0) {
        std::printf("arm-vfp-args %ld\n", args);
      }
    }
  }
  // By now facts have been printed, so a caller must look at the exit code before relying on the
  // output.
  if (!read.ok) {
    std::fprintf(stderr, "elf_facts: %s: a table runs past the file\n", argv[1]);
    return 1;
  }
  return 0;
}
