// The prime sieves: the table of base primes and the three runs that write reports.
#pragma once

#include <cstdint>
#include <string>

#include "checked.hpp"

constexpr int32_t kSmallPrimeCount = 53;
constexpr int32_t kBasePrimeCount = 6541;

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
void SieveBlock(int32_t block_number, const std::string& file_name);

// The sieving of the two larger runs alone, without timer and report, so that benchmarks can
// measure it: afterwards the entries greater than 0 are the primes of the range.
// Block zero fills entries 0 to 524286 of a 524288-entry sieve.
void sieve_block_zero(const CheckedTable& sieve);
// A block from 1 to 2047 fills all 524288 entries; start_offsets has one entry a base prime.
// Returns the sieve's last index.
int32_t sieve_block(const CheckedTable& sieve, const CheckedTable& start_offsets,
                    int32_t block_number);
