// SPDX-License-Identifier: MIT
// The report's list: one line for each prime left in a sieve's entries.
#pragma once

#include <cstdint>

#include "output_file.hpp"

// Writes a line for each of the entries that is greater than 0, in their order: its decimal
// digits and CR LF. The bytes and the blocks that go out are the same as with write_line for
// each such entry's text.
void write_number_lines(OutputFile& output, const int32_t* entries, int32_t count);

// Entries a survivor mask stands for: bit j of mask g is set when entry 32g + j is greater
// than 0. A list of count entries has (count + 31) / 32 masks, the last one maybe short.
constexpr int32_t kSurvivorGroup = 32;
constexpr int32_t survivor_mask_count(int32_t count) {
  return count / kSurvivorGroup + (count % kSurvivorGroup != 0 ? 1 : 0);
}
// One pass over the entries: sets their survivor masks and returns how many are greater than 0.
int32_t scan_survivors(const int32_t* entries, int32_t count, uint32_t* masks);
// The same lines as write_number_lines, from the masks that scan_survivors set.
void write_number_lines(OutputFile& output, const int32_t* entries, int32_t count,
                        const uint32_t* masks);
