// SPDX-License-Identifier: MIT
// The three prime runs the first argument selects. Each takes its work tables, times the
// sieving, counts the primes, writes the report and gives the tables back, in that order.
#pragma once

#include <cstdint>

#include "checked.hpp"
#include "report.hpp"

// The odd primes from 3 to 65535: sieves them into base_primes (kBasePrimeCount entries) and
// reports them.
void SieveTest16(const CheckedTable& base_primes, const ReportTarget& target);
// Block zero, the odd primes from 3 to 1048575; base_primes is rebuilt inside the timed span.
void SieveTest20(const CheckedTable& base_primes, const ReportTarget& target);
// Block 1 to 2047, the numbers from n * 2^20 to n * 2^20 + 2^20 - 1. Any other block number
// ends the run with ERangeError in sieve_block, once the tables are taken and before a
// report is begun; main passes only 1 to 2047.
void SieveBlock(int32_t block_number, const CheckedTable& base_primes, const ReportTarget& target);
