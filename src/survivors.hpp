// SPDX-License-Identifier: MIT
// The survivors of a sieve's entries: how many are greater than 0, and a mask of them for every
// 32 entries, which the report's lines are written from. Computes only.
#pragma once

#include <cstdint>

// Entries a survivor mask stands for: bit j of mask g is set when entry 32g + j is greater
// than 0. A list of count entries has (count + 31) / 32 masks, the last one maybe short.
constexpr int32_t kSurvivorGroup = 32;
constexpr int32_t survivor_mask_count(int32_t count) {
  return count / kSurvivorGroup + (count % kSurvivorGroup != 0 ? 1 : 0);
}
// One pass over the entries: sets their survivor masks and returns how many are greater than 0.
int32_t scan_survivors(const int32_t* entries, int32_t count, uint32_t* masks);
