// SPDX-License-Identifier: MIT
// Checked 32-bit arithmetic and range-checked tables. These are real checks in every build: a
// failed one ends the run with EIntOverflow or ERangeError.
#pragma once

#include <cstdint>

#include "failure.hpp"

inline int32_t checked_add(int32_t a, int32_t b) {
  int32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) {
    fail(FailureKind::IntOverflow);
  }
  return sum;
}

inline int32_t checked_sub(int32_t a, int32_t b) {
  int32_t difference;
  if (__builtin_sub_overflow(a, b, &difference)) {
    fail(FailureKind::IntOverflow);
  }
  return difference;
}

inline int32_t checked_mul(int32_t a, int32_t b) {
  int32_t product;
  if (__builtin_mul_overflow(a, b, &product)) {
    fail(FailureKind::IntOverflow);
  }
  return product;
}

// A table of signed 32-bit entries on the heap; every index is checked against 0..size-1.
struct CheckedTable {
  int32_t* entries = nullptr;
  int32_t size = 0;

  int32_t& operator[](int32_t index) const {
    // One unsigned comparison covers both a negative index and one past the end.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(size)) {
      fail(FailureKind::RangeError);
    }
    return entries[index];
  }

  // The table's raw entries, indexed from 0 as the table is and unchecked, for a loop whose
  // indices all lie from first to last: the bounds of that run are checked once, here, in
  // place of a check at every index, and the loop must keep inside them. A run with
  // last < first is empty.
  int32_t* raw_entries_for_run(int32_t first, int32_t last) const {
    if (first < 0 || last >= size) {
      fail(FailureKind::RangeError);
    }
    return entries;
  }
};
