// SPDX-License-Identifier: MIT
// The runs called in the process: what they leave in the current directory when they fail.
#include "runs.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "sieve.hpp"

namespace {

using ::testing::ExitedWithCode;

// Each case runs in a fresh directory of its own, which it leaves again at the end.
class InTemporaryDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(directory_.path.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }

  std::vector<std::string> entries() const { return directory_entries(directory_.path); }

 private:
  TemporaryDirectory directory_;
  char previous_[PATH_MAX] = {};
};

// Which numbers the guard refuses is SieveTables.ABlockNumberOutsideOneTo2047EndsWithARangeError
// in sieve_test.cpp; here one of them shows that the run ends before it writes anything.
TEST_F(InTemporaryDirectory, ABlockNumberOutsideOneTo2047EndsTheRunBeforeAReportIsBegun) {
  std::vector<int32_t> storage(kBasePrimeCount);
  const CheckedTable base_primes{storage.data(), kBasePrimeCount};
  const ReportTarget target{"r.txt", {"kalmiro 5 r.txt", '.'}};
  EXPECT_EXIT(
      {
        SieveBlock(2048, base_primes, target);
        std::exit(0);
      },
      ExitedWithCode(1), "ERangeError.*\nRange check error\\.\n");
  EXPECT_TRUE(entries().empty());
}

}  // namespace
