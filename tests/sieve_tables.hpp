// SPDX-License-Identifier: MIT
// Sieve tables over storage of a test's or a benchmark's own, and the count of their survivors.
#pragma once

#include <cstdint>
#include <vector>

#include "checked.hpp"

// A table over storage of its own, filled with a value no sieve leaves.
struct Table {
  std::vector<int32_t> storage;
  CheckedTable view;

  explicit Table(int32_t entries)
      : storage(static_cast<size_t>(entries), -7), view{storage.data(), entries} {}
};

// The number of entries from 0 to last that are greater than 0; the run from 0 to last is
// checked against the table as the sieves' loops check theirs.
inline int32_t count_survivors(const CheckedTable& sieve, int32_t last) {
  const int32_t* entries = sieve.raw_entries_for_run(0, last);
  int32_t count = 0;
  for (int32_t i = 0; i <= last; ++i) {
    count += entries[i] > 0 ? 1 : 0;
  }
  return count;
}
