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

// The masks of a list of entries, bit by bit: set where the entry is greater than 0.
std::vector<uint32_t> masks_of(const std::vector<int32_t>& entries, size_t count) {
  std::vector<uint32_t> masks((count + 31) / 32, 0);
  for (size_t i = 0; i < count; ++i) {
    if (entries[i] > 0) {
      masks[i / 32] |= uint32_t{1} << (i % 32);
    }
  }
  return masks;
}

// The tables a sieve needs, with the base primes built as every run builds them, and the bits
// over storage of their own, filled with a pattern that no sieve leaves.
class SieveTables : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(list_base_primes(work.view, base.view), 6540); }

  Table work{kTest16Entries};
  Table base{kBasePrimeCount};
  Table sieve{kBlockEntries};
  Table start_offsets{kBasePrimeCount};
  std::vector<uint32_t> bit_storage = std::vector<uint32_t>(kBlockWords, 0xA5A5A5A5U);
  SieveBits bits{bit_storage.data(), kBlockWords};
};

// Block zero's entries against the oracle, its last entry untouched, and its bits exactly the
// entries greater than 0 (the report's lines and count are taken from the bits, its lines'
// text from the entries: the two must agree).
TEST_F(SieveTables, BlockZeroLeavesTheOddPrimesBelow2To20InItsEntriesAndBits) {
  sieve_block_zero(sieve.view, base.view, bits);
  std::vector<int32_t> survivors;
  for (int32_t i = 0; i <= kTest20Last; ++i) {
    const int32_t entry = sieve.storage[static_cast<size_t>(i)];
    if (entry > 0) {
      survivors.push_back(entry);
    } else {
      ASSERT_EQ(entry, 0) << "entry " << i;
    }
  }
  EXPECT_EQ(survivors, odd_primes_up_to(1048575));
  EXPECT_EQ(sieve.storage[kTest20Last + 1], -7);
  EXPECT_EQ(count_survivors(sieve.view, kTest20Last), 82024);
  EXPECT_TRUE(bit_storage == masks_of(sieve.storage, kTest20Last + 1));
}

TEST_F(SieveTables, EveryBlocksEntriesAndBitsAreWhatAPlainSieveLeaves) {
  const std::vector<int32_t> primes = odd_primes_up_to(46349);
  for (int32_t block = kFirstBlock; block <= kLastBlock; ++block) {
    SCOPED_TRACE(block);
    sieve_block(sieve.view, start_offsets.view, base.view, bits, block);
    const std::vector<int32_t> expected = expected_block(block, primes);
    ASSERT_TRUE(sieve.storage == expected);
    ASSERT_TRUE(bit_storage == masks_of(expected, expected.size()));
  }
}

// The segment size changes only the order in which the words are struck and written: segments
// of one word, of sizes that end inside the pattern's period or on it, of the whole block and
// larger.
TEST_F(SieveTables, ABlocksEntriesAndBitsAreTheSameWhateverTheSegmentsTheyAreSievedIn) {
  const std::vector<int32_t> primes = odd_primes_up_to(46349);
  for (const int32_t block : {1, 2, 16, 1023, 2047}) {
    const std::vector<int32_t> expected = expected_block(block, primes);
    const std::vector<uint32_t> expected_bits = masks_of(expected, expected.size());
    for (const int32_t segment_words : {1, 3, 1000, 1155, 1156, 4096, 16384, INT32_MAX}) {
      SCOPED_TRACE(testing::Message() << "block " << block << ", segments of " << segment_words);
      std::fill(sieve.storage.begin(), sieve.storage.end(), -7);
      std::fill(bit_storage.begin(), bit_storage.end(), 0xA5A5A5A5U);
      sieve_block_sized(sieve.view, start_offsets.view, base.view, bits, block, segment_words);
      ASSERT_TRUE(sieve.storage == expected);
      ASSERT_TRUE(bit_storage == expected_bits);
    }
  }
  // Segments of no words would never move on: the alarm ends such a loop within seconds.
  EXPECT_EXIT(
      {
        alarm(kEndlessLoopSeconds);
        sieve_block_sized(sieve.view, start_offsets.view, base.view, bits, 1, 0);
        std::exit(0);
      },
      ExitedWithCode(1), kRangeReport);
}

TEST_F(SieveTables, ABlockNumberOutsideOneTo2047EndsWithARangeError) {
  for (const int32_t block : {0, -1, 2048, 4096, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(block);
    EXPECT_EXIT(
        {
          sieve_block(sieve.view, start_offsets.view, base.view, bits, block);
          std::exit(0);
        },
        ExitedWithCode(1), kRangeReport);
  }
}

// The loops check their runs once, before they start: runs that reach past the table or its
// bits, values or indices that would overflow on the way, and steps that never move on must end
// the run, and the largest runs that fit must not.
TEST(SieveLoops, TheChecksMadeBeforeEachLoopStillTrip) {
  struct Case {
    const char* name;
    void (*loop)(const CheckedTable&, const SieveBits&);
    const char* report;  // nullptr when the loop must run through
  };
  const Case cases[] = {
      {"expand the whole table",
       [](const CheckedTable& t, const SieveBits& b) { expand_bits(t, b, 0, 63, 1); }, nullptr},
      {"expand past the end",
       [](const CheckedTable& t, const SieveBits& b) { expand_bits(t, b, 0, 64, 1); },
       kRangeReport},
      {"expand below the start",
       [](const CheckedTable& t, const SieveBits& b) { expand_bits(t, b, -1, 63, 1); },
       kRangeReport},
      {"expand past the bits",
       [](const CheckedTable& t, const SieveBits& b) {
         expand_bits(t, SieveBits{b.words, 1}, 0, 32, 1);
       },
       kRangeReport},
      {"expand up to the largest value",
       [](const CheckedTable& t, const SieveBits& b) { expand_bits(t, b, 0, 63, INT32_MAX - 126); },
       nullptr},
      {"expand one past the largest value",
       [](const CheckedTable& t, const SieveBits& b) { expand_bits(t, b, 0, 63, INT32_MAX - 125); },
       kOverflowReport},
      {"expand from near the smallest value",
       [](const CheckedTable& t, const SieveBits& b) { expand_bits(t, b, 1, 63, INT32_MIN); },
       nullptr},
      {"clear the whole of the bits",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 0, 1, 0, 1); }, nullptr},
      {"clear past the bits",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 0, 2, 0, 3); },
       kRangeReport},
      {"clear from a word below the bits",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, -1, 1, 0, 3); },
       kRangeReport},
      {"clear from below the run's first word",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 1, 1, 31, 3); },
       kRangeReport},
      {"clear from a step or more past the run's start",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 1, 1, 35, 3); },
       kRangeReport},
      {"clear with a large step from a step past the run's start",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 0, 1, 200, 200); },
       kRangeReport},
      {"clear with a step of 0",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 0, 1, 0, 0); },
       kRangeReport},
      {"clear with a negative step",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 0, 1, 0, -2); },
       kRangeReport},
      {"clear with a step whose next index overflows",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 0, 1, 3, INT32_MAX - 63); },
       kOverflowReport},
      {"clear with the largest step that does not",
       [](const CheckedTable&, const SieveBits& b) { clear_multiples(b, 0, 1, 3, INT32_MAX - 64); },
       nullptr},
      {"count past the end",
       [](const CheckedTable& t, const SieveBits&) { count_survivors(t, 64); }, kRangeReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table storage(64);
    std::vector<uint32_t> words(2, ~uint32_t{0});
    const SieveBits bits{words.data(), 2};
    if (c.report == nullptr) {
      c.loop(storage.view, bits);
    } else {
      EXPECT_EXIT(c.loop(storage.view, bits), ExitedWithCode(1), c.report);
    }
  }
}

// Clearing every step from 1 to 300 from each first multiple a run can start with, over runs
// of 3 and of 40 words: the bits left must be those that a bit by bit walk leaves, the words
// around the run untouched, and the index returned the first multiple past the run. Steps
// below 128 go through masks that repeat, those from 128 on a bit at a time, four a turn while
// four fit.
TEST(SieveLoops, ClearingMultiplesLeavesTheBitsOfABitByBitWalk) {
  for (const int32_t run_words : {3, 40}) {
    const int32_t end = (1 + run_words) * 32;
    for (int32_t p = 1; p <= 300; ++p) {
      for (int32_t s = 32; s < 32 + p; ++s) {
        SCOPED_TRACE(testing::Message() << run_words << " words, step " << p << " from " << s);
        std::vector<uint32_t> words(static_cast<size_t>(run_words) + 2, ~uint32_t{0});
        std::vector<uint32_t> expected = words;
        int32_t m = s;
        for (; m < end; m += p) {
          expected[static_cast<size_t>(m / 32)] &= ~(uint32_t{1} << (m % 32));
        }
        const SieveBits bits{words.data(), run_words + 2};
        ASSERT_EQ(clear_multiples(bits, 1, run_words, s, p), m);
        ASSERT_TRUE(words == expected);
      }
    }
  }
}

// What expanding leaves, checked by hand: the bits of 101, 105, 109, ... over two words and a
// part, the value where a bit is set and 0 where not, from a start inside a word too.
TEST(SieveLoops, ExpandingWritesEachEntrysValueWhereItsBitIsSetAndZeroElsewhere) {
  std::vector<uint32_t> words = {0x55555555U, 0xF0F0F0F0U, 0x00000003U};
  const SieveBits bits{words.data(), 3};
  for (const int32_t first : {0, 5, 32}) {
    SCOPED_TRACE(first);
    Table storage(80);
    expand_bits(storage.view, bits, first, 65, 101);
    for (int32_t i = 0; i < 80; ++i) {
      const bool set =
          i >= first && i <= 65 && ((words[static_cast<size_t>(i / 32)] >> (i % 32)) & 1U) != 0;
      const int32_t expected = i < first || i > 65 ? -7 : (set ? 101 + 2 * i : 0);
      ASSERT_EQ(storage.storage[static_cast<size_t>(i)], expected) << "entry " << i;
    }
  }
}

}  // namespace
