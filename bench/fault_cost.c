// SPDX-License-Identifier: MIT
/* The cost of a page fault on this machine: the first touch of each of 64 fresh 4 KiB pages,
 * and of a fresh 2 MiB huge page (MADV_HUGEPAGE on a 2 MiB boundary, as the sieve array is
 * taken), 41 times over; prints the median of each.
 *   fault_cost */
#define _DEFAULT_SOURCE

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>

enum { kPasses = 41, kSmallPages = 64, kSmallPage = 4096, kHugePage = 2 * 1024 * 1024 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

static char* fresh(size_t bytes) {
  void* memory = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    perror("mmap");
    exit(1);
  }
  return memory;
}

int main(void) {
  double small[kPasses];
  double huge[kPasses];
  for (int pass = 0; pass < kPasses; ++pass) {
    char* pages = fresh((size_t)kSmallPages * kSmallPage);
    double start = now();
    for (size_t i = 0; i < kSmallPages; ++i) {
      pages[i * kSmallPage] = 1;
    }
    small[pass] = (now() - start) / kSmallPages;
    munmap(pages, (size_t)kSmallPages * kSmallPage);

    char* region = fresh(2 * (size_t)kHugePage);
    char* aligned = (char*)(((uintptr_t)region + kHugePage - 1) & ~(uintptr_t)(kHugePage - 1));
    madvise(aligned, kHugePage, MADV_HUGEPAGE);
    start = now();
    aligned[0] = 1;
    huge[pass] = now() - start;
    munmap(region, 2 * (size_t)kHugePage);
  }
  qsort(small, kPasses, sizeof small[0], by_value);
  qsort(huge, kPasses, sizeof huge[0], by_value);
  printf("first touch of a 4 KiB page: %.2f us, of a 2 MiB huge page: %.1f us (medians of %d)\n",
         small[kPasses / 2] * 1e6, huge[kPasses / 2] * 1e6, kPasses);
  return 0;
}
