// SPDX-License-Identifier: MIT
// The heap behind the program's tables: the platform's plain heap, and its large, huge-page
// aligned memory for the sieve tables; a failed request is seen as a null pointer, not an
// exception, and ends the run with EOutOfMemory.
#include "heap.hpp"

#include "platform.hpp"

namespace {

size_t table_bytes(int32_t entries) {
  return static_cast<size_t>(checked_mul(entries, static_cast<int32_t>(sizeof(int32_t))));
}

}  // namespace

CheckedTable take_table(int32_t entries) {
  void* storage = platform_take_memory(table_bytes(entries));
  if (storage == nullptr) {
    fail(FailureKind::OutOfMemory);
  }
  return CheckedTable{static_cast<int32_t*>(storage), entries};
}

void give_back(CheckedTable& table) {
  platform_give_back_memory(table.entries);
  table = CheckedTable{};
}

CheckedTable take_sieve_table(int32_t entries) {
  void* storage = platform_take_large_memory(table_bytes(entries));
  if (storage == nullptr) {
    fail(FailureKind::OutOfMemory);
  }
  return CheckedTable{static_cast<int32_t*>(storage), entries};
}

void give_back_sieve_table(CheckedTable& table) {
  platform_give_back_large_memory(table.entries);
  table = CheckedTable{};
}
