// SPDX-License-Identifier: MIT
/* The cost of one write() call on this machine: appends 640 KiB to a file of the working
 * directory through writes of each size asked for, 41 times over (the file is emptied between
 * passes, outside the timing), and prints the median time of one write.
 *   write_cost SIZE... */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kPasses = 41, kBytesAPass = 640 * 1024 };

static char bytes[kBytesAPass];

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int compare(const void* a, const void* b) {
  const double x = *(const double*)a;
  const double y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  memset(bytes, '7', sizeof bytes);
  const int out = open("write_cost.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0 || argc < 2) {
    return 2;
  }
  for (int a = 1; a < argc; ++a) {
    const size_t size = (size_t)strtoul(argv[a], NULL, 10);
    if (size == 0 || size > kBytesAPass) {
      return 2;
    }
    const size_t writes = kBytesAPass / size;
    double each[kPasses];
    for (int pass = 0; pass < kPasses; ++pass) {
      if (ftruncate(out, 0) != 0 || lseek(out, 0, SEEK_SET) != 0) {
        return 1;
      }
      const double start = now();
      for (size_t i = 0; i < writes; ++i) {
        if (write(out, bytes + i * size, size) != (ssize_t)size) {
          return 1;
        }
      }
      each[pass] = (now() - start) / (double)writes;
    }
    qsort(each, kPasses, sizeof each[0], compare);
    printf("%zu %.3f %.3f %.3f\n", size, each[kPasses / 4] * 1e6, each[kPasses / 2] * 1e6,
           each[3 * kPasses / 4] * 1e6);
  }
  return close(out) == 0 ? 0 : 1;
}
