// SPDX-License-Identifier: MIT
// The prime sieves: the base prime table and the striking of block zero and of blocks 1 to
// 2047. They compute only: the caller takes the tables, times the work and writes the report.
#pragma once

#include <cstdint>

#include "checked.hpp"

constexpr int32_t kSmallPrimeCount = 53;
constexpr int32_t kBasePrimeCount = 6541;
// The numbered blocks of 2^20 numbers; block 0 is the /test20 range.
constexpr int32_t kFirstBlock = 1;
constexpr int32_t kLastBlock = 2047;

// The work arrays, one entry for each odd number of the range, and the index of the last
// entry that holds one. The 16-bit sieve's entry i stands for 2i + 3, up to 65535 (one spare
// entry); block zero's for 2i + 3, up to 1048575; a numbered block's for n * 2^20 + 1 + 2i.
constexpr int32_t kTest16Entries = 32768;
constexpr int32_t kTest20Entries = 524288;
constexpr int32_t kTest20Last = 524286;
constexpr int32_t kBlockEntries = 524288;
constexpr int32_t kBlockLast = 524287;

// The odd primes from 3 to 251: every odd prime whose square does not exceed 65535.
extern const int32_t SmallPrimes[kSmallPrimeCount];

// Sieves the odd numbers from 3 to 65535, a piece at a time in the first entries of work
// (kTest16Entries entries, whose contents are then undefined), and copies the primes into
// base_primes (kBasePrimeCount entries) in increasing order. Returns the index of the last
// base prime, 6540.
int32_t list_base_primes(const CheckedTable& work, const CheckedTable& base_primes);

// Block zero (kTest20Entries entries): the fill with the odd numbers from 3, in which the
// multiples of 3, 5, 7 and 11 other than those primes are already struck, and the strikes of
// the further base primes whose squares lie below its end. Afterwards the entries greater
// than 0 from 0 to kTest20Last are the odd primes below 2^20.
void fill_block_zero(const CheckedTable& sieve);
void strike_block_zero(const CheckedTable& sieve, const CheckedTable& base_primes);

// Fills block 1 to 2047 (kBlockEntries entries) and strikes it with the base primes up to the
// square root of its end; start_offsets has one entry a base prime. Afterwards the entries
// greater than 0 from 0 to kBlockLast are the block's primes. Any other block number ends the
// run with ERangeError before anything is touched.
void fill_and_strike_block(const CheckedTable& sieve, const CheckedTable& start_offsets,
                           const CheckedTable& base_primes, int32_t block_number);
// The same with its two sizes given, which leave the same array whatever they are: the entries
// a segment is filled and struck in (at least 1), and the smallest prime that strikes the
// whole block once after the segments instead of once a segment. fill_and_strike_block passes the
// sizes measured best in doc/performance.md.
void fill_and_strike_block_sized(const CheckedTable& sieve, const CheckedTable& start_offsets,
                                 const CheckedTable& base_primes, int32_t block_number,
                                 int32_t segment_entries, int32_t whole_block_limit);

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
