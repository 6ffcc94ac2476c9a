// SPDX-License-Identifier: MIT
// The survivors of a sieve's entries: their count and their masks, 32 entries at a time.
// Computes only.
#include "survivors.hpp"

#include <array>
#include <cstddef>

// SSE2 is part of every x86-64 processor; everywhere else (the 32-bit Windows build included)
// the masks come from the plain loop, which compilers vectorise where they can.
#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define KALMIRO_SSE2_MASKS 1
#endif

namespace {

constexpr int32_t kGroup = kSurvivorGroup;

constexpr std::array<uint32_t, kGroup> make_group_bits() {
  std::array<uint32_t, kGroup> bits{};
  for (int32_t j = 0; j < kGroup; ++j) {
    bits[static_cast<size_t>(j)] = uint32_t{1} << j;
  }
  return bits;
}

constexpr std::array<uint32_t, kGroup> kGroupBits = make_group_bits();

// The rule that every list of the program is read by: an entry greater than 0 is a prime, and
// is written as its line; a struck entry holds 0. The masks are its one expression, and the
// lines, the counts and the base table are all taken from them.
constexpr bool holds_a_prime(int32_t entry) {
  return entry > 0;
}

// Bit j of a group's mask, from its entry j, without a branch.
inline uint32_t member_bit(const int32_t* members, int32_t j) {
  return kGroupBits[static_cast<size_t>(j)] &
         (0U - static_cast<uint32_t>(holds_a_prime(members[j])));
}

// The mask of a group of size entries, without a branch on an entry.
uint32_t plain_mask(const int32_t* members, int32_t size) {
  uint32_t wanted = 0;
  if (size == kGroup) {
    // A fixed count and a table of the bits: a loop that compilers turn into vector compares.
    for (int32_t j = 0; j < kGroup; ++j) {
      wanted |= member_bit(members, j);
    }
  } else {
    for (int32_t j = 0; j < size; ++j) {
      wanted |= member_bit(members, j);
    }
  }
  return wanted;
}

#ifdef KALMIRO_SSE2_MASKS
// A full group's mask with SSE2: holds_a_prime as eight compares of four entries each with 0,
// packed twice down to one byte an entry, whose top bits make 16 bits of the mask.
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

// The number of bits set, in a few operations on the value: without a population-count
// instruction in the baseline, std::popcount is a call into the compiler's run-time. Taken on
// two groups' masks at once, the operations count 64 entries.
constexpr int32_t bits_set(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555U);
  v = (v & 0x3333333333333333U) + ((v >> 2) & 0x3333333333333333U);
  return static_cast<int32_t>((((v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FU) * 0x0101010101010101U) >> 56);
}
static_assert(bits_set(0) == 0 && bits_set(~uint64_t{0}) == 64 && bits_set(0x80000001U) == 2 &&
              bits_set(uint64_t{1} << 63 | 1) == 2);

}  // namespace

int32_t scan_survivors(const int32_t* entries, int32_t count, uint32_t* masks) {
  int32_t survivors = 0;
  int32_t group = 0;
  // Two full groups a turn, their masks counted as one word.
  for (; count - group >= 2 * kGroup; group += 2 * kGroup) {
    const uint32_t low = group_mask(entries + group, kGroup);
    const uint32_t high = group_mask(entries + group + kGroup, kGroup);
    masks[group / kGroup] = low;
    masks[group / kGroup + 1] = high;
    survivors += bits_set(low | uint64_t{high} << kGroup);
  }
  for (; group < count; group += kGroup) {
    const int32_t size = count - group < kGroup ? count - group : kGroup;
    const uint32_t wanted = group_mask(entries + group, size);
    masks[group / kGroup] = wanted;
    survivors += bits_set(wanted);
  }
  return survivors;
}
