// SPDX-License-Identifier: MIT
// The survivors of a list: a mask bit for each of its entries, set where the entry is greater
// than 0, from which the report's lines are written, and the count of those bits. Computes
// only.
#pragma once

#include <cstdint>

// Entries a survivor mask stands for: bit j of mask g is set when entry 32g + j is greater
// than 0. A list of count entries has (count + 31) / 32 masks, the last one maybe short, its
// bits past the list clear. The sieves leave their bits in this form (sieve.hpp).
constexpr int32_t kSurvivorGroup = 32;
constexpr int32_t survivor_mask_count(int32_t count) {
  return count / kSurvivorGroup + (count % kSurvivorGroup != 0 ? 1 : 0);
}
// One pass over the entries of a list that no sieve marked (the base table of /test16): sets
// their survivor masks and returns how many entries are greater than 0.
int32_t scan_survivors(const int32_t* entries, int32_t count, uint32_t* masks);
// The number of the list's entries whose bits are set in its masks.
int32_t survivor_count(const uint32_t* masks, int32_t count);
