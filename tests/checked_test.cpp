// SPDX-License-Identifier: MIT
// Checked arithmetic and range-checked tables: real checks that end the run.
#include "checked.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "heap.hpp"

namespace {

using ::testing::ExitedWithCode;

// Searched for as regular expressions in the standard error of the process that ends, so each
// failure must show both its kind and its message; the dots of the messages are escaped to match
// only themselves.
constexpr const char* kOverflowReport = "EIntOverflow.*\nInteger overflow\\.\n";
constexpr const char* kRangeReport = "ERangeError.*\nRange check error\\.\n";

enum class Operation { Add, Subtract, Multiply };

int32_t apply(Operation operation, int32_t a, int32_t b) {
  switch (operation) {
    case Operation::Add:
      return checked_add(a, b);
    case Operation::Subtract:
      return checked_sub(a, b);
    case Operation::Multiply:
      return checked_mul(a, b);
  }
  // Reached only by a value outside the three enumerators, as each case returns.
  return 0;
}

struct ArithmeticCase {
  Operation operation;
  int32_t a;
  int32_t b;
  int64_t exact;  // the true result, which overflows when it leaves the 32-bit range
};

// The cases sit on both sides of the limit 2147483647: 46340 squared is 2147395600 and fits, 46341
// squared is 2147488281 and does not; 2048 * 1048576 exceeds it by exactly 1. Operands are widened
// to 64 bits first, so that the expected values cannot overflow themselves.
const ArithmeticCase kArithmeticCases[] = {
    {Operation::Add, INT32_MAX, 0, INT32_MAX},
    {Operation::Add, INT32_MAX, 1, int64_t{INT32_MAX} + 1},
    {Operation::Add, INT32_MIN, -1, int64_t{INT32_MIN} - 1},
    {Operation::Add, INT32_MIN, INT32_MAX, -1},
    {Operation::Add, 2146435073, 1048574, INT32_MAX},  // block 2047's last entry
    {Operation::Add, 2146435073, 1048576, int64_t{2146435073} + 1048576},
    {Operation::Subtract, INT32_MIN, 1, int64_t{INT32_MIN} - 1},
    {Operation::Subtract, 0, INT32_MIN, -int64_t{INT32_MIN}},
    {Operation::Subtract, -1, INT32_MAX, INT32_MIN},
    {Operation::Multiply, 2047, 1048576, int64_t{2047} * 1048576},
    {Operation::Multiply, 2048, 1048576, int64_t{2048} * 1048576},
    {Operation::Multiply, 46341, 46341, int64_t{46341} * 46341},
    {Operation::Multiply, 46340, 46340, int64_t{46340} * 46340},
    {Operation::Multiply, -1, INT32_MIN, -int64_t{INT32_MIN}},
    {Operation::Multiply, 65536, -32768, INT32_MIN},
};

TEST(CheckedArithmetic, ResultsInRangeAndOverflowsEndTheRun) {
  for (const ArithmeticCase& c : kArithmeticCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.a << " op" << static_cast<int>(c.operation) << " " << c.b);
    // The exact result alone decides which outcome is expected, so a new case needs no flag.
    if (c.exact >= INT32_MIN && c.exact <= INT32_MAX) {
      EXPECT_EQ(apply(c.operation, c.a, c.b), c.exact);
    } else {
      // The statement runs in a child process, so the exit leaves this loop running.
      EXPECT_EXIT(apply(c.operation, c.a, c.b), ExitedWithCode(1), kOverflowReport);
    }
  }
}

TEST(CheckedTable, IndicesInsideTheTableOnly) {
  CheckedTable table = take_table(4);
  table[0] = 10;
  table[3] = 13;
  EXPECT_EQ(table[0], 10);
  EXPECT_EQ(table[3], 13);
  // The nearest index outside on each side, then the two extremes of the type.
  for (const int32_t index : {-1, 4, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EXIT(table[index] = 0, ExitedWithCode(1), kRangeReport);
  }
  // A run of indices is checked as a whole before a loop visits it.
  EXPECT_EQ(table.raw_entries_for_run(0, 3), table.entries);
  EXPECT_EQ(table.raw_entries_for_run(4, 3),
            table.entries);  // empty: a loop from 4 to 3 visits nothing
  // One end of each run is valid, so checking only the other end would miss it.
  for (const auto& [first, last] : {std::pair{-1, 2}, std::pair{0, 4}, std::pair{INT32_MIN, 0}}) {
    SCOPED_TRACE(::testing::Message() << first << ".." << last);
    EXPECT_EXIT(table.raw_entries_for_run(first, last), ExitedWithCode(1), kRangeReport);
  }
  give_back(table);
  EXPECT_EQ(table.entries, nullptr);
  // Index 0 was valid before the table was given back; now it must be refused instead of reaching
  // the null pointer.
  EXPECT_EXIT(table[0] = 0, ExitedWithCode(1), kRangeReport);
}

TEST(Heap, ARequestTooLargeForTheSizeArithmeticIsAnOverflow) {
  EXPECT_EXIT(take_table(INT32_MAX), ExitedWithCode(1), kOverflowReport);
}

}  // namespace
