// The heap behind the program's tables: plain malloc and free, so that a failed request is seen
// as a null pointer rather than an exception.
#include "heap.hpp"

#include <cstdlib>

CheckedTable take_table(int32_t entries) {
  const int32_t bytes = checked_mul(entries, static_cast<int32_t>(sizeof(int32_t)));
  void* storage = std::malloc(static_cast<size_t>(bytes));
  if (storage == nullptr) {
    fail(FailureKind::OutOfMemory);
  }
  return CheckedTable{static_cast<int32_t*>(storage), entries};
}

void give_back(CheckedTable& table) {
  std::free(table.entries);
  table = CheckedTable{};
}
