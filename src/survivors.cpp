// SPDX-License-Identifier: MIT
// The survivors of a list: their masks, 32 entries at a time, and their count. Computes only.
#include "survivors.hpp"

namespace {

constexpr int32_t kGroup = kSurvivorGroup;

// The rule that every list of the program is read by: an entry greater than 0 is a prime, and
// is written as its line; a struck entry holds 0.
constexpr bool holds_a_prime(int32_t entry) {
  return entry > 0;
}

// The number of bits set, in a few operations on the value: without a population-count
// instruction in the baseline, std::popcount is a call into the compiler's run-time. Taken on
// two masks at once, the operations count 64 entries.
constexpr int32_t bits_set(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555U);
  v = (v & 0x3333333333333333U) + ((v >> 2) & 0x3333333333333333U);
  return static_cast<int32_t>((((v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FU) * 0x0101010101010101U) >> 56);
}
static_assert(bits_set(0) == 0 && bits_set(~uint64_t{0}) == 64 && bits_set(0x80000001U) == 2 &&
              bits_set(uint64_t{1} << 63 | 1) == 2);

}  // namespace

int32_t scan_survivors(const int32_t* entries, int32_t count, uint32_t* masks) {
  for (int32_t g = 0; g < survivor_mask_count(count); ++g) {
    masks[g] = 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    masks[i / kGroup] |= (holds_a_prime(entries[i]) ? 1U : 0U) << i % kGroup;
  }
  return survivor_count(masks, count);
}

int32_t survivor_count(const uint32_t* masks, int32_t count) {
  const int32_t full_masks = count / kGroup;
  int32_t survivors = 0;
  int32_t m = 0;
  for (; m + 1 < full_masks; m += 2) {
    survivors += bits_set(uint64_t{masks[m + 1]} << kGroup | masks[m]);
  }
  for (; m < full_masks; ++m) {
    survivors += bits_set(masks[m]);
  }
  // Of a short last mask, only the bits of the list's entries.
  if (count % kGroup != 0) {
    survivors += bits_set(masks[m] & ((uint32_t{1} << count % kGroup) - 1));
  }
  return survivors;
}
