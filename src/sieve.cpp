// SPDX-License-Identifier: MIT
// Sieves of Eratosthenes over odd numbers. Each entry of a sieve holds its own number while it
// is a candidate and 0 once struck out, so the survivors are written straight from the array.
#include "sieve.hpp"

#include <algorithm>
#include <cmath>

const int32_t SmallPrimes[kSmallPrimeCount] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

namespace {

constexpr int32_t kTest16Last = 32766;  // 65535; the last entry is spare
constexpr int32_t kTest20End = 1048575;

constexpr int32_t kBlockSpan = 1048576;  // 2^20 numbers a block
// A block is filled and struck in segments of 256 KiB, which stay in a core's L2 cache while
// struck (sizes from 128 KiB to 1 MiB measured in doc/performance.md).
constexpr int32_t kSegmentEntries = 65536;
// The pieces of a segment that the primes below kSmallStrikeLimit strike first: 32 KiB, a
// core's L1 data cache.
constexpr int32_t kPieceEntries = 8192;
constexpr int32_t kSmallStrikeLimit = 1024;

// A block's multiples of the first four base primes, 3, 5, 7 and 11, repeat every 1155 entries
// (2310 in value): a pattern of masks, 0 for such a multiple and all ones otherwise, copied into
// the fill takes the place of their strikes, which are the most numerous. Entry j of the
// pattern stands for entry j, j + 1155, ... of the block.
constexpr int32_t kPatternPrimes = 4;
constexpr int32_t kPatternPeriod = 3 * 5 * 7 * 11;

// The largest step that strike_run takes four at a time: 3p and 4p stay far inside 32 bits.
constexpr int32_t kUnrolledStepLimit = 1 << 20;

// The index of 3p in a sieve that starts at 3. Striking begins there rather than at p squared,
// so that p itself survives.
int32_t index_of_triple(int32_t p) {
  return checked_add(checked_sub(p, 3) / 2, p);
}

// The index of the first odd multiple of p that is at least d, where d is odd and larger than p.
int32_t first_odd_multiple_index(int32_t d, int32_t p) {
  const int32_t r = d % p;
  if (r == 0) {
    return 0;
  }
  if (r % 2 == 1) {
    return checked_sub(p, r) / 2;
  }
  return checked_sub(checked_mul(2, p), r) / 2;
}

void check_block_number(int32_t block_number) {
  if (block_number < kFirstBlock || block_number > kLastBlock) {
    fail(FailureKind::RangeError);
  }
}

}  // namespace

void fill_run(const CheckedTable& sieve, int32_t first, int32_t last, int32_t start) {
  int32_t* entries = sieve.raw_entries_for_run(first, last);
  if (last < first) {
    return;
  }
  // The values rise with the index, so the two ends bound every value the loop forms.
  checked_add(start, checked_mul(2, first));
  checked_add(start, checked_mul(2, last));
  for (int32_t i = first; i <= last; ++i) {
    entries[i] = start + 2 * i;
  }
}

void fill_run_masked(const CheckedTable& sieve, int32_t first, int32_t last, int32_t start,
                     const CheckedTable& pattern) {
  int32_t* entries = sieve.raw_entries_for_run(first, last);
  if (last < first) {
    return;
  }
  checked_add(start, checked_mul(2, first));
  checked_add(start, checked_mul(2, last));
  const int32_t period = pattern.size;
  if (period < 1) {
    fail(FailureKind::RangeError);
  }
  // The pattern is walked in runs that end at its own end or at the fill's, each run checked.
  int32_t at = first % period;
  for (int32_t i = first; i <= last;) {
    const int32_t run = std::min(last - i + 1, period - at);
    const int32_t* masks = pattern.raw_entries_for_run(at, at + run - 1) + at;
    int32_t* run_entries = entries + i;
    const int32_t run_start = start + 2 * i;
    for (int32_t k = 0; k < run; ++k) {
      run_entries[k] = (run_start + 2 * k) & masks[k];
    }
    i += run;
    at = 0;
  }
}

int32_t strike_run(const CheckedTable& sieve, int32_t last, int32_t start, int32_t p) {
  int32_t* entries = sieve.raw_entries_for_run(start, last);
  if (p < 1) {
    fail(FailureKind::RangeError);  // the index would never pass last, or run below start
  }
  // The index stays at most last + p - 1 while it strikes and ends below last + p.
  checked_add(last, p);
  int32_t s = start;
  if (p <= kUnrolledStepLimit) {
    // Four strikes a turn while all four lie within the run; the bound cannot overflow for
    // such a step, and the index stays at most last + p.
    for (const int32_t four_last = last - 3 * p; s <= four_last; s += 4 * p) {
      entries[s] = 0;
      entries[s + p] = 0;
      entries[s + 2 * p] = 0;
      entries[s + 3 * p] = 0;
    }
  }
  for (; s <= last; s += p) {
    entries[s] = 0;
  }
  return s;
}

int32_t list_base_primes(const CheckedTable& work, const CheckedTable& base_primes) {
  fill_run(work, 0, kTest16Last, 3);
  for (const int32_t p : SmallPrimes) {
    strike_run(work, kTest16Last, index_of_triple(p), p);
  }
  // Compaction without a branch on the entry, in place: every entry is stored at the write
  // index, which never passes the read index and moves on only past a survivor. The survivors
  // then go to the base table in one copy, whose run is checked first.
  int32_t* entries = work.raw_entries_for_run(0, kTest16Last);
  int32_t n = 0;
  for (int32_t i = 0; i <= kTest16Last; ++i) {
    const int32_t entry = entries[i];
    entries[n] = entry;
    n += entry > 0 ? 1 : 0;
  }
  const int32_t last = checked_sub(n, 1);
  int32_t* primes = base_primes.raw_entries_for_run(0, last);
  std::copy(entries, entries + n, primes);
  return last;
}

void fill_block_zero(const CheckedTable& sieve) {
  fill_run(sieve, 0, kTest20Last, 3);
}

void strike_block_zero(const CheckedTable& sieve, const CheckedTable& base_primes) {
  // The first prime always strikes; each further one only while its square is below the end.
  int32_t k = 0;
  while (true) {
    const int32_t p = base_primes[k];
    strike_run(sieve, kTest20Last, index_of_triple(p), p);
    k = checked_add(k, 1);
    const int32_t q = base_primes[k];
    if (!(checked_mul(q, q) < kTest20End)) {
      break;
    }
  }
}

void fill_and_strike_block(const CheckedTable& sieve, const CheckedTable& start_offsets,
                           const CheckedTable& base_primes, int32_t block_number) {
  check_block_number(block_number);
  const int32_t d = checked_add(checked_mul(block_number, kBlockSpan), 1);
  const int32_t x = checked_add(checked_sub(d, 2), kBlockSpan);
  const int32_t last = checked_sub(x, d) / 2;  // kBlockLast
  // The square root in extended precision, truncated: exact for every block's end value.
  const auto h = static_cast<int32_t>(std::sqrt(static_cast<long double>(x)));
  // The primes up to h are used, and the first one at or above it.
  int32_t k = 0;
  while (base_primes[k] < h) {
    k = checked_add(k, 1);
  }
  for (int32_t l = 0; l <= k; l = checked_add(l, 1)) {
    start_offsets[l] = first_odd_multiple_index(d, base_primes[l]);
  }
  const int32_t* primes = base_primes.raw_entries_for_run(0, k);
  int32_t* offsets = start_offsets.raw_entries_for_run(0, k);
  // The pattern of the first base primes, struck from their start offsets as the block would
  // be; its period is their product, which must be the pattern's size.
  int32_t pattern_entries[kPatternPeriod];
  const CheckedTable pattern{pattern_entries, kPatternPeriod};
  int32_t period = 1;
  for (int32_t l = 0; l < kPatternPrimes; l = checked_add(l, 1)) {
    period = checked_mul(period, base_primes[l]);
  }
  if (period != kPatternPeriod || k < kPatternPrimes) {
    fail(FailureKind::RangeError);
  }
  std::fill(pattern_entries, pattern_entries + kPatternPeriod, -1);
  for (int32_t l = 0; l < kPatternPrimes; ++l) {
    strike_run(pattern, kPatternPeriod - 1, offsets[l], primes[l]);
  }
  // Fill and strike one segment at a time while it sits in the cache. Each prime resumes where
  // it stopped in the segment before, so exactly the same entries are struck as in one pass;
  // the pattern primes' entries are already 0, just as their strikes would leave them.
  // Within a segment the small primes, which strike most often, go over pieces that stay in
  // the L1 cache, each piece filled just before; the larger ones then go over the whole segment.
  int32_t small_last = kPatternPrimes - 1;
  while (small_last < k && primes[small_last + 1] < kSmallStrikeLimit) {
    ++small_last;
  }
  for (int32_t first = 0; first <= last; first = checked_add(first, kSegmentEntries)) {
    const int32_t segment_last = std::min(last, checked_add(first, kSegmentEntries - 1));
    for (int32_t piece = first; piece <= segment_last; piece = checked_add(piece, kPieceEntries)) {
      const int32_t piece_last = std::min(segment_last, checked_add(piece, kPieceEntries - 1));
      fill_run_masked(sieve, piece, piece_last, d, pattern);
      for (int32_t l = kPatternPrimes; l <= small_last; ++l) {
        offsets[l] = strike_run(sieve, piece_last, offsets[l], primes[l]);
      }
    }
    for (int32_t l = small_last + 1; l <= k; ++l) {
      offsets[l] = strike_run(sieve, segment_last, offsets[l], primes[l]);
    }
  }
}
