// SPDX-License-Identifier: MIT
// The report's list lines, found through a mask of 32 entries at a time and built in place in
// the output buffer from a head of the thousands and a table of the last three digits.
#include "report_lines.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

// SSE2 is part of every x86-64 processor; everywhere else (the 32-bit Windows build included)
// the masks come from the plain loop, which compilers vectorise where they can.
#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define KALMIRO_SSE2_MASKS 1
#endif

namespace {

// The tail of a number's line, each padded to 8 bytes so that it is copied in one piece: the
// last three digits with their zeros and CR LF, for a number of 1000 or more behind the text
// of its thousands, and for a number below 1000 its own digits and CR LF.
constexpr size_t kTailBytes = 8;
struct LineTails {
  char thousands[1000][kTailBytes];
  unsigned char thousands_length[1000];
  char small[1000][kTailBytes];
  unsigned char small_length[1000];
};

constexpr LineTails make_line_tails() {
  LineTails tails{};
  for (int k = 0; k < 1000; ++k) {
    const char digits[3] = {static_cast<char>('0' + k / 100), static_cast<char>('0' + k / 10 % 10),
                            static_cast<char>('0' + k % 10)};
    const int skipped = k >= 100 ? 0 : (k >= 10 ? 1 : 2);
    for (int i = 0; i < 3; ++i) {
      tails.thousands[k][i] = digits[i];
    }
    tails.thousands[k][3] = '\r';
    tails.thousands[k][4] = '\n';
    tails.thousands_length[k] = 5;
    for (int i = skipped; i < 3; ++i) {
      tails.small[k][i - skipped] = digits[i];
    }
    tails.small[k][3 - skipped] = '\r';
    tails.small[k][4 - skipped] = '\n';
    tails.small_length[k] = static_cast<unsigned char>(5 - skipped);
  }
  return tails;
}

constexpr LineTails kLineTails = make_line_tails();

// The head is the decimal text of n / 1000, at most 2147483 for a 32-bit number: 7 digits,
// copied as 8 bytes. The tail's 8 bytes then start at most 7 bytes in, so a line touches at
// most 15 bytes from its start.
constexpr size_t kHeadBytes = 8;
constexpr size_t kLongestHead = 7;
static_assert(kHeadBytes <= kOutputReserveBytes && kLongestHead + kTailBytes <= kOutputReserveBytes,
              "a line built in place must fit the room that output_reserve gives");

constexpr int32_t kGroup = kSurvivorGroup;

constexpr std::array<uint32_t, kGroup> make_group_bits() {
  std::array<uint32_t, kGroup> bits{};
  for (int32_t j = 0; j < kGroup; ++j) {
    bits[static_cast<size_t>(j)] = uint32_t{1} << j;
  }
  return bits;
}

constexpr std::array<uint32_t, kGroup> kGroupBits = make_group_bits();

// The text of the thousands that every line of a run of numbers with the same thousands
// starts with; empty below 1000, where the small tails stand alone.
struct LineHead {
  int32_t thousands = 0;
  int32_t base = 0;  // thousands * 1000, at most 2147483000 as the number it came from
  size_t length = 0;
  char text[kHeadBytes] = {};
  const char (*tails)[kTailBytes] = kLineTails.small;
  const unsigned char* tail_lengths = kLineTails.small_length;

  void set(int32_t new_thousands) {
    thousands = new_thousands;
    base = new_thousands * 1000;
    char digits[kHeadBytes];
    size_t count = 0;
    for (int32_t rest = new_thousands; rest > 0; rest /= 10) {
      digits[count++] = static_cast<char>('0' + rest % 10);
    }
    for (size_t i = 0; i < count; ++i) {
      text[i] = digits[count - 1 - i];
    }
    length = count;
    const bool small = new_thousands == 0;
    tails = small ? kLineTails.small : kLineTails.thousands;
    tail_lengths = small ? kLineTails.small_length : kLineTails.thousands_length;
  }
};

// Every line goes out on its own on a character device: the plain path.
void write_lines_one_by_one(OutputFile& output, const int32_t* entries, int32_t count) {
  char digits[16];
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i] > 0) {
      const auto converted = std::to_chars(digits, digits + sizeof digits, entries[i]);
      write_line(output, std::string_view(digits, static_cast<size_t>(converted.ptr - digits)));
    }
  }
}

// The mask of a group of size entries, without a branch on an entry.
uint32_t plain_mask(const int32_t* members, int32_t size) {
  uint32_t wanted = 0;
  if (size == kGroup) {
    // A fixed count and a table of the bits: a loop that compilers turn into vector compares.
    for (int32_t j = 0; j < kGroup; ++j) {
      wanted |= kGroupBits[static_cast<size_t>(j)] & (0U - static_cast<uint32_t>(members[j] > 0));
    }
  } else {
    for (int32_t j = 0; j < size; ++j) {
      wanted |= kGroupBits[static_cast<size_t>(j)] & (0U - static_cast<uint32_t>(members[j] > 0));
    }
  }
  return wanted;
}

#ifdef KALMIRO_SSE2_MASKS
// A full group's mask with SSE2: eight compares of four entries each, packed twice down to one
// byte an entry, whose top bits make 16 bits of the mask.
uint32_t sse2_mask(const int32_t* members) {
  const __m128i zero = _mm_setzero_si128();
  __m128i greater[8];
  for (size_t k = 0; k < 8; ++k) {
    const auto* at = reinterpret_cast<const __m128i*>(members + 4 * k);  // unaligned loads
    greater[k] = _mm_cmpgt_epi32(_mm_loadu_si128(at), zero);
  }
  const __m128i low = _mm_packs_epi16(_mm_packs_epi32(greater[0], greater[1]),
                                      _mm_packs_epi32(greater[2], greater[3]));
  const __m128i high = _mm_packs_epi16(_mm_packs_epi32(greater[4], greater[5]),
                                       _mm_packs_epi32(greater[6], greater[7]));
  return static_cast<uint32_t>(_mm_movemask_epi8(low)) |
         (static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16);
}
#endif

uint32_t group_mask(const int32_t* members, int32_t size) {
#ifdef KALMIRO_SSE2_MASKS
  if (size == kGroup) {
    return sse2_mask(members);
  }
#endif
  return plain_mask(members, size);
}

// The lines of one group's survivors, in place in the buffer.
inline void write_group(OutputFile& output, LineHead& head, const int32_t* members,
                        uint32_t wanted) {
  for (; wanted != 0; wanted &= wanted - 1) {
    const int32_t number = members[std::countr_zero(wanted)];
    const auto thousands = static_cast<int32_t>(static_cast<uint32_t>(number) / 1000U);
    if (thousands != head.thousands) {
      head.set(thousands);
    }
    const int32_t last_three = number - head.base;
    char* const line = output_reserve(output);
    std::memcpy(line, head.text, kHeadBytes);
    std::memcpy(line + head.length, head.tails[last_three], kTailBytes);
    output_commit(output, head.length + head.tail_lengths[last_three]);
  }
}

// The number of bits set, in a few operations on the value: without a population-count
// instruction in the baseline, std::popcount is a call into the compiler's run-time.
constexpr int32_t bits_set(uint32_t v) {
  v = v - ((v >> 1) & 0x55555555U);
  v = (v & 0x33333333U) + ((v >> 2) & 0x33333333U);
  return static_cast<int32_t>((((v + (v >> 4)) & 0x0F0F0F0FU) * 0x01010101U) >> 24);
}
static_assert(bits_set(0) == 0 && bits_set(0xFFFFFFFFU) == 32 && bits_set(0x80000001U) == 2);

}  // namespace

int32_t scan_survivors(const int32_t* entries, int32_t count, uint32_t* masks) {
  int32_t survivors = 0;
  for (int32_t group = 0; group < count; group += kGroup) {
    const int32_t size = count - group < kGroup ? count - group : kGroup;
    const uint32_t wanted = group_mask(entries + group, size);
    masks[group / kGroup] = wanted;
    survivors += bits_set(wanted);
  }
  return survivors;
}

void write_number_lines(OutputFile& output, const int32_t* entries, int32_t count) {
  if (output.file.is_character_device) {
    write_lines_one_by_one(output, entries, count);
    return;
  }
  // The entries are taken 32 at a time: a mask of those greater than 0 is built without a
  // branch, and only its set bits are visited.
  LineHead head;
  for (int32_t group = 0; group < count; group += kGroup) {
    const int32_t size = count - group < kGroup ? count - group : kGroup;
    write_group(output, head, entries + group, group_mask(entries + group, size));
  }
}

void write_number_lines(OutputFile& output, const int32_t* entries, int32_t count,
                        const uint32_t* masks) {
  if (output.file.is_character_device) {
    write_lines_one_by_one(output, entries, count);
    return;
  }
  LineHead head;
  for (int32_t group = 0; group < count; group += kGroup) {
    write_group(output, head, entries + group, masks[group / kGroup]);
  }
}
