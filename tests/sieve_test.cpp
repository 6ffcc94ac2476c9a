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

}  // namespace
