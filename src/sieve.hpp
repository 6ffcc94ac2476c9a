// SPDX-License-Identifier: MIT
// The prime sieves: the table of base primes and the three runs that write reports.
#pragma once

#include <cstdint>
#include <string>

#include "checked.hpp"

constexpr int32_t kSmallPrimeCount = 53;
constexpr int32_t kBasePrimeCount = 6541;
// The numbered blocks of 2^20 numbers; block 0 is the /test20 range.
constexpr int32_t kFirstBlock = 1;
constexpr int32_t kLastBlock = 2047;

// The odd primes from 3 to 251: every odd prime whose square does not exceed 65535.
extern const int32_t SmallPrimes[kSmallPrimeCount];

// The odd primes from 3 to 65521 in increasing order. Its storage is taken and given back by
// the entry routine around the run; SieveTest16 fills it.
extern CheckedTable BasePrimes;
// The index of the last entry that SieveTest16 filled: 6540.
extern int32_t BasePrimeLast;

// Sieves the odd numbers from 3 to 65535 into BasePrimes, and reports them when asked to.
void SieveTest16(bool report_wanted, const std::string& file_name);
// Sieves the odd numbers from 3 to 1048575 (block zero) and reports their primes.
void SieveTest20(const std::string& file_name);
// Sieves block 1 to 2047, the numbers from n * 2^20 to n * 2^20 + 2^20 - 1, and reports them.
// Any other block number ends the run with ERangeError before anything is taken or written.
void SieveBlock(int32_t block_number, const std::string& file_name);

// The striking of the two larger runs alone, without timer, count and report, so that
// benchmarks and tests can call it: afterwards the entries greater than 0 are the primes of the
// range. Both rebuild BasePrimes first, whose storage must exist.
// Block zero fills entries 0 to 524286 of a 524288-entry sieve.
void strike_block_zero(const CheckedTable& sieve);
// A block from 1 to 2047 fills all 524288 entries; start_offsets has one entry a base prime.
// Returns the sieve's last index.
int32_t strike_block(const CheckedTable& sieve, const CheckedTable& start_offsets,
                     int32_t block_number);

// The loops of the sieves. Each checks its whole run of indices and the largest value it forms
// once, before it starts, so that its body carries no check; a run the checks reject ends with
// ERangeError or EIntOverflow before any entry is touched.
// Sets every entry i from first to last to start + 2i.
void fill_run(const CheckedTable& sieve, int32_t first, int32_t last, int32_t start);
// The same, each value masked with the pattern's entry at its index modulo the pattern's size:
// the value where the mask is all ones, 0 where it is 0.
void fill_run_masked(const CheckedTable& sieve, int32_t first, int32_t last, int32_t start,
                     const CheckedTable& pattern);
// Sets every p-th entry from start to last to 0 (the odd multiples of p, 2p apart in value) and
// returns the first index past last that it would strike next. p must be at least 1.
int32_t strike_run(const CheckedTable& sieve, int32_t last, int32_t start, int32_t p);
// The number of entries from 0 to last that are greater than 0.
int32_t count_survivors(const CheckedTable& sieve, int32_t last);
