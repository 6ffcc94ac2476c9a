// SPDX-License-Identifier: MIT
// The runs: what the timer covers, when the tables are taken and given back, and when the
// report is written, in one place.
#include "runs.hpp"

#include "heap.hpp"
#include "run_timer.hpp"
#include "sieve.hpp"
#include "survivors.hpp"

namespace {

// The base table, rebuilt in a work array of its own; returns the index of its last entry.
int32_t build_base_primes(const CheckedTable& base_primes) {
  CheckedTable work = take_table(kTest16Entries);
  const int32_t last = list_base_primes(work, base_primes);
  give_back(work);
  return last;
}

// The survivor masks of a run's list: the sieve's own bits, or for /test16 those of the base
// table, used by the count and the report's lines. 64 KiB in static storage: on the heap they
// would add a request to the run, and on the stack they would need a stack of 64 KiB more.
// Each run sets every mask it reads.
uint32_t survivor_masks[kBlockWords];
static_assert(survivor_mask_count(kBlockEntries) == kBlockWords &&
              survivor_mask_count(kBasePrimeCount) <= kBlockWords && kTest20Last < kBlockEntries);
const SieveBits kSieveBits{survivor_masks, kBlockWords};

// After the timer has stopped: counts the survivors of the list's entries from 0 to last from
// their masks, then reports them. The sieves name their last index; the report takes how many
// entries there are.
void count_and_report(const CheckedTable& list, int32_t last, double elapsed,
                      const ReportTarget& target) {
  const int32_t* entries = list.raw_entries_for_run(0, last);
  const int32_t entry_count = checked_add(last, 1);
  const uint32_t* masks =
      kSieveBits.raw_words_for_run(0, checked_sub(survivor_mask_count(entry_count), 1));
  WriteRunReport(target, {.entries = entries,
                          .entry_count = entry_count,
                          .survivor_count = survivor_count(masks, entry_count),
                          .masks = masks,
                          .elapsed_seconds = elapsed});
}

}  // namespace

void SieveTest16(const CheckedTable& base_primes, const ReportTarget& target) {
  const RunTimer timer = start_run_timer();
  const int32_t last = build_base_primes(base_primes);
  const double elapsed = stop_run_timer(timer);
  scan_survivors(base_primes.raw_entries_for_run(0, last), checked_add(last, 1), survivor_masks);
  count_and_report(base_primes, last, elapsed, target);
}

void SieveTest20(const CheckedTable& base_primes, const ReportTarget& target) {
  const RunTimer timer = start_run_timer();
  CheckedTable sieve = take_sieve_table(kTest20Entries);
  build_base_primes(base_primes);
  sieve_block_zero(sieve, base_primes, kSieveBits);
  const double elapsed = stop_run_timer(timer);
  count_and_report(sieve, kTest20Last, elapsed, target);
  give_back_sieve_table(sieve);
}

void SieveBlock(int32_t block_number, const CheckedTable& base_primes, const ReportTarget& target) {
  const RunTimer timer = start_run_timer();
  CheckedTable sieve = take_sieve_table(kBlockEntries);
  CheckedTable start_offsets = take_table(kBasePrimeCount);
  build_base_primes(base_primes);
  sieve_block(sieve, start_offsets, base_primes, kSieveBits, block_number);
  const double elapsed = stop_run_timer(timer);
  count_and_report(sieve, kBlockLast, elapsed, target);
  give_back(start_offsets);
  give_back_sieve_table(sieve);
}
