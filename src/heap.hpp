// SPDX-License-Identifier: MIT
// Tables taken from and given back to the heap. A request that cannot be met ends the run with
// EOutOfMemory.
#pragma once

#include <cstdint>

#include "checked.hpp"

// Takes a table of the given number of entries; its contents are undefined.
CheckedTable take_table(int32_t entries);
// Gives the table's storage back and leaves the table empty.
void give_back(CheckedTable& table);

// The same for a sieve's large work array, whose storage comes from the platform's large
// memory (huge pages where the system has them, so that filling it takes one page fault rather
// than hundreds). A table taken here goes back through give_back_sieve_table only.
CheckedTable take_sieve_table(int32_t entries);
void give_back_sieve_table(CheckedTable& table);
