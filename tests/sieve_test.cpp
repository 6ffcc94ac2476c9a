// SPDX-License-Identifier: MIT
// The sieves' tables, checked in the process against the independent oracle.
#include "sieve.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "prime_oracle.hpp"
#include "sieve_tables.hpp"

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

TEST(SmallPrimes, AreTheOddPrimesWhoseSquareFitsSixteenBits) {
  std::vector<int32_t> expected;
  for (const int32_t p : odd_primes_up_to(65535)) {
    if (int64_t{p} * p <= 65535) {
      expected.push_back(p);
    }
  }
  EXPECT_EQ(std::vector<int32_t>(SmallPrimes, SmallPrimes + kSmallPrimeCount), expected);
}

TEST(BasePrimes, AreTheOddPrimesBelow65536AndComeOutTheSameEachTime) {
  Table work(kTest16Entries);
  Table base(kBasePrimeCount);
  EXPECT_EQ(list_base_primes(work.view, base.view), 6540);
  EXPECT_EQ(base.storage, odd_primes_up_to(65535));
  // A second build over the struck work array and the filled table gives the same.
  base.storage[0] = 0;
  EXPECT_EQ(list_base_primes(work.view, base.view), 6540);
  EXPECT_EQ(base.storage, odd_primes_up_to(65535));
}

using ::testing::ExitedWithCode;

constexpr const char* kOverflowReport = "EIntOverflow.*\nInteger overflow\\.\n";
constexpr const char* kRangeReport = "ERangeError.*\nRange check error\\.\n";
// Long enough for any loop that ends, short enough that one which never does fails the test.
constexpr unsigned kEndlessLoopSeconds = 10;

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

// The tables a sieve needs, with the base primes built as every run builds them.
class SieveTables : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(list_base_primes(work.view, base.view), 6540); }

  Table work{kTest16Entries};
  Table base{kBasePrimeCount};
  Table sieve{kBlockEntries};
  Table start_offsets{kBasePrimeCount};
};

TEST_F(SieveTables, BlockZeroLeavesTheOddPrimesBelow2To20) {
  fill_block_zero(sieve.view);
  strike_block_zero(sieve.view, base.view);
  std::vector<int32_t> survivors;
  for (int32_t i = 0; i <= kTest20Last; ++i) {
    if (sieve.storage[static_cast<size_t>(i)] > 0) {
      survivors.push_back(sieve.storage[static_cast<size_t>(i)]);
    }
  }
  EXPECT_EQ(survivors, odd_primes_up_to(1048575));
  EXPECT_EQ(count_survivors(sieve.view, kTest20Last), 82024);
}

TEST_F(SieveTables, EveryBlocksArrayIsWhatAPlainSieveLeaves) {
  const std::vector<int32_t> primes = odd_primes_up_to(46349);
  for (int32_t block = kFirstBlock; block <= kLastBlock; ++block) {
    SCOPED_TRACE(block);
    fill_and_strike_block(sieve.view, start_offsets.view, base.view, block);
    ASSERT_TRUE(sieve.storage == expected_block(block, primes));
  }
}

// The segment size and the limit of the whole-block strikes change only the order in which the
// entries are struck: segments that end inside a piece, that hold one piece or the whole
// block, and limits that put every large prime, none, or the primes on either side of the
// limit into one pass or the other.
TEST_F(SieveTables, ABlocksArrayIsTheSameWhateverTheSizesItIsStruckIn) {
  const std::vector<int32_t> primes = odd_primes_up_to(46349);
  struct Sizes {
    int32_t segment_entries;
    int32_t whole_block_limit;
  };
  const Sizes sizes[] = {{1000, 3},      {8191, 4099},       {8193, 4100},  {65536, 46349},
                         {524288, 1024}, {INT32_MAX, 65536}, {131072, 2048}};
  for (const int32_t block : {1, 2, 16, 1023, 2047}) {
    const std::vector<int32_t> expected = expected_block(block, primes);
    for (const Sizes& s : sizes) {
      SCOPED_TRACE(testing::Message() << "block " << block << ", segments of " << s.segment_entries
                                      << ", whole block from " << s.whole_block_limit);
      std::fill(sieve.storage.begin(), sieve.storage.end(), -7);
      fill_and_strike_block_sized(sieve.view, start_offsets.view, base.view, block,
                                  s.segment_entries, s.whole_block_limit);
      ASSERT_TRUE(sieve.storage == expected);
    }
  }
  // Segments of no entries would never move on: the alarm ends such a loop within seconds.
  EXPECT_EXIT(
      {
        alarm(kEndlessLoopSeconds);
        fill_and_strike_block_sized(sieve.view, start_offsets.view, base.view, 1, 0, 4096);
        std::exit(0);
      },
      ExitedWithCode(1), kRangeReport);
}

TEST_F(SieveTables, ABlockNumberOutsideOneTo2047EndsWithARangeError) {
  for (const int32_t block : {0, -1, 2048, 4096, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(block);
    EXPECT_EXIT(
        {
          fill_and_strike_block(sieve.view, start_offsets.view, base.view, block);
          std::exit(0);
        },
        ExitedWithCode(1), kRangeReport);
  }
}

// The loops check their runs once, before they start: runs that reach past the table, values
// or indices that would overflow on the way, and steps that never move on must end the run,
// and the largest runs that fit must not.
TEST(SieveLoops, TheChecksMadeBeforeEachLoopStillTrip) {
  Table storage(8);
  const CheckedTable& table = storage.view;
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
}

// What the loops leave, checked by hand for small tables.
TEST(SieveLoops, FillStrikeAndCountGiveTheirEntries) {
  Table storage(10);
  const CheckedTable& table = storage.view;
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
}

}  // namespace
