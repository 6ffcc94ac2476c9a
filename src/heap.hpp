// Tables taken from and given back to the heap. A request that cannot be met ends the run with
// EOutOfMemory.
#pragma once

#include <cstdint>

#include "checked.hpp"

// Takes a table of the given number of entries; its contents are undefined.
CheckedTable take_table(int32_t entries);
// Gives the table's storage back and leaves the table empty.
void give_back(CheckedTable& table);
