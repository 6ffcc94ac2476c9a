// SPDX-License-Identifier: MIT
// The base prime table, checked in the process against the independent oracle.
#include "sieve.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "heap.hpp"
#include "prime_oracle.hpp"
#include "program_runner.hpp"

namespace {

std::vector<int32_t> odd_primes_up_to(int32_t limit) {
  std::vector<int32_t> primes;
  for (int32_t n = 3; n <= limit; n += 2) {
    if (is_prime(static_cast<uint32_t>(n))) {
      primes.push_back(n);
    }
  }
  return primes;
}

std::vector<int32_t> base_primes() {
  return std::vector<int32_t>(BasePrimes.entries, BasePrimes.entries + BasePrimes.size);
}

TEST(SmallPrimes, AreTheOddPrimesWhoseSquareFitsSixteenBits) {
  std::vector<int32_t> expected;
  for (const int32_t p : odd_primes_up_to(65535)) {
    if (int64_t{p} * p <= 65535) {
      expected.push_back(p);
    }
  }
  EXPECT_EQ(std::vector<int32_t>(SmallPrimes, SmallPrimes + kSmallPrimeCount), expected);
}

TEST(SieveTest16, FillsBasePrimesWithTheOddPrimesBelow65536AndWritesNothing) {
  TemporaryDirectory directory;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(directory.path.c_str()), 0);

  BasePrimes = take_table(kBasePrimeCount);
  SieveTest16(false, "");
  const std::vector<int32_t> first = base_primes();
  EXPECT_EQ(BasePrimeLast, 6540);
  EXPECT_EQ(first, odd_primes_up_to(65535));
  // A second call rebuilds the same table.
  BasePrimes[0] = 0;
  BasePrimeLast = 0;
  SieveTest16(false, "unused.log");
  EXPECT_EQ(base_primes(), first);
  EXPECT_EQ(BasePrimeLast, 6540);
  give_back(BasePrimes);

  EXPECT_TRUE(directory_entries(directory.path).empty());
  ASSERT_EQ(chdir(previous), 0);
}

using ::testing::ExitedWithCode;

constexpr const char* kOverflowReport = "EIntOverflow.*\nInteger overflow\\.\n";
constexpr const char* kRangeReport = "ERangeError.*\nRange check error\\.\n";

// A block's array as striking must leave it, from a plain sieve of the block's odd numbers by
// every odd prime up to the square root of its end: each entry holds its number when that
// number is prime and 0 otherwise.
std::vector<int32_t> expected_block(int32_t block, const std::vector<int32_t>& primes) {
  const int64_t d = int64_t{block} * 1048576 + 1;
  const int64_t x = d + 1048574;
  std::vector<char> composite(524288, 0);
  for (const int32_t p : primes) {
    if (int64_t{p} * p > x) {
      break;
    }
    int64_t m = (d + p - 1) / p * p;  // the first multiple at or above d
    if (m % 2 == 0) {
      m += p;
    }
    for (; m <= x; m += 2 * p) {
      composite[static_cast<size_t>((m - d) / 2)] = 1;
    }
  }
  std::vector<int32_t> entries(524288);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i] = composite[i] ? 0 : static_cast<int32_t>(d + 2 * static_cast<int64_t>(i));
  }
  return entries;
}

TEST(StrikeBlock, LeavesEveryBlocksArrayAsAPlainSieveDoes) {
  const std::vector<int32_t> primes = odd_primes_up_to(46349);
  BasePrimes = take_table(kBasePrimeCount);
  CheckedTable sieve = take_table(524288);
  CheckedTable start_offsets = take_table(kBasePrimeCount);
  for (int32_t block = 1; block <= 2047; ++block) {
    SCOPED_TRACE(block);
    ASSERT_EQ(strike_block(sieve, start_offsets, block), 524287);
    const std::vector<int32_t> entries(sieve.entries, sieve.entries + sieve.size);
    ASSERT_TRUE(entries == expected_block(block, primes));
  }
  give_back(start_offsets);
  give_back(sieve);
  give_back(BasePrimes);
}

TEST(SieveBlock, ABlockNumberOutsideOneTo2047EndsTheRunWithARangeError) {
  TemporaryDirectory directory;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(directory.path.c_str()), 0);
  BasePrimes = take_table(kBasePrimeCount);
  for (const int32_t block : {0, -1, 2048, 4096, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(block);
    EXPECT_EXIT(SieveBlock(block, "r.txt"), ExitedWithCode(1), kRangeReport);
    CheckedTable sieve = take_table(524288);
    CheckedTable start_offsets = take_table(kBasePrimeCount);
    EXPECT_EXIT(strike_block(sieve, start_offsets, block), ExitedWithCode(1), kRangeReport);
    give_back(start_offsets);
    give_back(sieve);
  }
  give_back(BasePrimes);
  // No report was begun.
  EXPECT_TRUE(directory_entries(directory.path).empty());
  ASSERT_EQ(chdir(previous), 0);
}

// The loops check their runs once, before they start: runs that reach past the table, values
// or indices that would overflow on the way, and steps that never move on must end the run,
// and the largest runs that fit must not.
TEST(SieveLoops, TheChecksMadeBeforeEachLoopStillTrip) {
  CheckedTable table = take_table(8);
  int32_t pattern_entries[3] = {-1, 0, -1};
  const CheckedTable pattern{pattern_entries, 3};
  struct Case {
    const char* name;
    void (*loop)(const CheckedTable&, const CheckedTable&);
    const char* report;  // nullptr when the loop must run through
  };
  const Case cases[] = {
      {"fill the whole table",
       [](const CheckedTable& t, const CheckedTable&) { fill_run(t, 0, 7, 1); }, nullptr},
      {"fill past the end",
       [](const CheckedTable& t, const CheckedTable&) { fill_run(t, 0, 8, 1); }, kRangeReport},
      {"fill below the start",
       [](const CheckedTable& t, const CheckedTable&) { fill_run(t, -1, 7, 1); }, kRangeReport},
      {"fill up to the largest value",
       [](const CheckedTable& t, const CheckedTable&) { fill_run(t, 0, 7, INT32_MAX - 14); },
       nullptr},
      {"fill one past the largest value",
       [](const CheckedTable& t, const CheckedTable&) { fill_run(t, 0, 7, INT32_MAX - 13); },
       kOverflowReport},
      {"fill from near the smallest value",
       [](const CheckedTable& t, const CheckedTable&) { fill_run(t, 1, 7, INT32_MIN); }, nullptr},
      {"fill with a start that overflows at the first index",
       [](const CheckedTable& t, const CheckedTable&) { fill_run(t, 7, 7, INT32_MAX - 1); },
       kOverflowReport},
      {"masked fill past the end",
       [](const CheckedTable& t, const CheckedTable& p) { fill_run_masked(t, 0, 8, 1, p); },
       kRangeReport},
      {"masked fill one past the largest value",
       [](const CheckedTable& t, const CheckedTable& p) {
         fill_run_masked(t, 0, 7, INT32_MAX - 13, p);
       },
       kOverflowReport},
      {"masked fill with an empty pattern",
       [](const CheckedTable& t, const CheckedTable&) {
         fill_run_masked(t, 0, 7, 1, CheckedTable{});
       },
       kRangeReport},
      {"strike the whole table",
       [](const CheckedTable& t, const CheckedTable&) { strike_run(t, 7, 0, 1); }, nullptr},
      {"strike past the end",
       [](const CheckedTable& t, const CheckedTable&) { strike_run(t, 8, 0, 3); }, kRangeReport},
      {"strike from below the start",
       [](const CheckedTable& t, const CheckedTable&) { strike_run(t, 7, -3, 3); }, kRangeReport},
      {"strike with a step of 0",
       [](const CheckedTable& t, const CheckedTable&) { strike_run(t, 7, 0, 0); }, kRangeReport},
      {"strike with a negative step",
       [](const CheckedTable& t, const CheckedTable&) { strike_run(t, 7, 5, -2); }, kRangeReport},
      {"strike with a step whose next index overflows",
       [](const CheckedTable& t, const CheckedTable&) { strike_run(t, 7, 3, INT32_MAX - 6); },
       kOverflowReport},
      {"strike with the largest step that does not",
       [](const CheckedTable& t, const CheckedTable&) { strike_run(t, 7, 3, INT32_MAX - 7); },
       nullptr},
      {"count past the end",
       [](const CheckedTable& t, const CheckedTable&) { count_survivors(t, 8); }, kRangeReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.report == nullptr) {
      c.loop(table, pattern);
    } else {
      EXPECT_EXIT(c.loop(table, pattern), ExitedWithCode(1), c.report);
    }
  }
  give_back(table);
}

// What the loops leave, checked by hand for small tables.
TEST(SieveLoops, FillStrikeAndCountGiveTheirEntries) {
  CheckedTable table = take_table(10);
  fill_run(table, 0, 9, 101);
  EXPECT_EQ(std::vector<int32_t>(table.entries, table.entries + 10),
            (std::vector<int32_t>{101, 103, 105, 107, 109, 111, 113, 115, 117, 119}));
  EXPECT_EQ(strike_run(table, 9, 2, 3), 11);  // 105, 111 and 117
  EXPECT_EQ(strike_run(table, 9, 2, 5), 12);  // 105 and 115
  EXPECT_EQ(count_survivors(table, 9), 6);
  EXPECT_EQ(count_survivors(table, -1), 0);
  int32_t pattern_entries[3] = {-1, 0, -1};
  fill_run_masked(table, 2, 9, 1, CheckedTable{pattern_entries, 3});
  EXPECT_EQ(std::vector<int32_t>(table.entries + 2, table.entries + 10),
            (std::vector<int32_t>{5, 7, 0, 11, 13, 0, 17, 19}));
  give_back(table);
}

}  // namespace
