// SPDX-License-Identifier: MIT
// The prime sieves: the base prime table, block zero and blocks 1 to 2047, sieved as bits and
// written into their 32-bit entries. They compute only: the caller takes the tables, times
// the work and writes the report.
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

// A sieve's bits, one an entry: bit j of word g stands for entry 32g + j and is set while that
// entry's number is a candidate, as survivors.hpp lays out the masks that the report's lines
// are written from. Every index is checked against 0..size-1 words.
constexpr int32_t kWordBits = 32;
struct SieveBits {
  uint32_t* words = nullptr;
  int32_t size = 0;

  uint32_t& operator[](int32_t index) const {
    if (index < 0 || index >= size) {
      fail(FailureKind::RangeError);
    }
    return words[index];
  }

  // The raw words for a loop over the words from first to last, checked once, as
  // CheckedTable::raw_entries_for_run checks its runs.
  uint32_t* raw_words_for_run(int32_t first, int32_t last) const {
    if (last >= size || first < 0) {
      fail(FailureKind::RangeError);
    }
    return words;
  }
};
// The words of the bits of a block's entries.
constexpr int32_t kBlockWords = kBlockEntries / kWordBits;

// Sieves the odd numbers from 3 to 65535 as bits in the first 4 KiB of work (kTest16Entries
// entries, whose contents are then undefined), and copies the primes into base_primes
// (kBasePrimeCount entries) in increasing order. Returns the index of the last base prime,
// 6540.
int32_t list_base_primes(const CheckedTable& work, const CheckedTable& base_primes);

// Block zero (kTest20Entries entries), with the base primes already built: afterwards the
// entries from 0 to kTest20Last hold their odd numbers from 3 where those are prime and 0
// elsewhere, every one written once, and bits (kBlockWords words) marks exactly the primes
// among them. The last entry is not touched.
void sieve_block_zero(const CheckedTable& sieve, const CheckedTable& base_primes,
                      const SieveBits& bits);

// Block 1 to 2047 (kBlockEntries entries) in the same way, sieved with the base primes up to
// the square root of its end; start_offsets has one entry a base prime. Any other block number
// ends the run with ERangeError before anything is touched.
void sieve_block(const CheckedTable& sieve, const CheckedTable& start_offsets,
                 const CheckedTable& base_primes, const SieveBits& bits, int32_t block_number);
// The same with the words of a segment given (at least 1), which leave the same entries and
// bits whatever it is; sieve_block passes the size measured best in doc/performance.md.
void sieve_block_sized(const CheckedTable& sieve, const CheckedTable& start_offsets,
                       const CheckedTable& base_primes, const SieveBits& bits, int32_t block_number,
                       int32_t segment_words);

// The loops of the sieves. Each checks its whole run and the largest value it forms once,
// before it starts, so that its body carries no check; a run the checks reject ends with
// ERangeError or EIntOverflow before anything is touched.
// Clears bit s and every p-th bit after it up to the end of word last_word, and returns the
// first index past that word that it would clear next. s lies within p bits from the start of
// word first_word, as a first multiple does, and p is at least 1.
int32_t clear_multiples(const SieveBits& bits, int32_t first_word, int32_t last_word, int32_t s,
                        int32_t p);
// Sets every entry i from first to last to start + 2i where its bit is set, and to 0 where not.
void expand_bits(const CheckedTable& sieve, const SieveBits& bits, int32_t first, int32_t last,
                 int32_t start);
