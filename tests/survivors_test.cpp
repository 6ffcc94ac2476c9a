// SPDX-License-Identifier: MIT
// The survivors' count and masks, read back bit by bit against the entries they stand for.
#include "survivors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

static_assert(survivor_mask_count(0) == 0 && survivor_mask_count(1) == 1 &&
              survivor_mask_count(32) == 1 && survivor_mask_count(33) == 2 &&
              survivor_mask_count(524288) == 16384);

// Lists of every length around the group's size, whose entries are greater than 0 or not in
// no pattern that a group would repeat; 0, negative numbers and both ends of the range among
// them; and whole groups of one kind, every entry greater than 0 or none. Every mask must hold
// exactly the bits of the entries greater than 0 and nothing past the list's end, and the
// count must be theirs; nothing past the last mask is written, and no bit past the list counts.
TEST(ScanSurvivors, CountsAndMasksExactlyTheEntriesGreaterThanZero) {
  const int32_t values[] = {0, 7, -5, INT32_MAX, INT32_MIN, 1, 0, -1, 1048573, 0, 2147483629};
  std::vector<std::vector<int32_t>> lists;
  for (const int32_t length : {0, 1, 2, 13, 31, 32, 33, 63, 64, 65, 96, 100, 6541}) {
    std::vector<int32_t>& entries = lists.emplace_back();
    uint32_t state = 12345;
    for (int32_t i = 0; i < length; ++i) {
      state = state * 1103515245U + 12345U;
      entries.push_back(values[(state >> 16) % (sizeof values / sizeof values[0])]);
    }
  }
  lists.emplace_back(96, 3);
  lists.emplace_back(96, 0);
  lists.emplace_back(40, 3);
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  for (const std::vector<int32_t>& entries : lists) {
    const auto length = static_cast<int32_t>(entries.size());
    SCOPED_TRACE(::testing::Message()
                 << length << " entries from " << (length > 0 ? entries[0] : 0));
    int32_t expected_count = 0;
    for (const int32_t entry : entries) {
      expected_count += entry > 0 ? 1 : 0;
    }
    const int32_t mask_count = survivor_mask_count(length);
    std::vector<uint32_t> masks(static_cast<size_t>(mask_count) + 1, kUntouched);
    EXPECT_EQ(scan_survivors(entries.data(), length, masks.data()), expected_count);
    for (int32_t i = 0; i < mask_count * 32; ++i) {
      const bool set = ((masks[static_cast<size_t>(i / 32)] >> (i % 32)) & 1U) != 0;
      const bool survives = i < length && entries[static_cast<size_t>(i)] > 0;
      ASSERT_EQ(set, survives) << "entry " << i;
    }
    EXPECT_EQ(masks.back(), kUntouched);
    // The count takes only the list's own bits: set ones past its end in a short last mask
    // are none of its survivors.
    if (length % 32 != 0) {
      masks[static_cast<size_t>(mask_count - 1)] |= ~uint32_t{0} << (length % 32);
      EXPECT_EQ(survivor_count(masks.data(), length), expected_count);
    }
  }
}

}  // namespace
