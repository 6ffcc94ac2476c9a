// SPDX-License-Identifier: MIT
/* The floor of a run that writes a file: writes the bytes of an existing file to a new one,
 * through 128-byte writes as the report goes out, or through the sizes that a sizes file lists
 * (one a line, as an strace of another program showed them), and does nothing else. A C
 * program linked statically, so that it costs what any process that writes those bytes costs:
 * no run-time to load, and the bytes mapped from the page cache rather than copied.
 *   floor_writer FILE COPY [SIZES] */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kChunk = 128, kMaxSizes = 1 << 20 };

static size_t sizes[kMaxSizes];

/* Reads the sizes; returns how many there are, or 0 when the file is missing or holds none. */
static size_t read_sizes(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    return 0;
  }
  size_t count = 0;
  unsigned long size;
  while (count < kMaxSizes && fscanf(file, "%lu", &size) == 1) {
    sizes[count++] = (size_t)size;
  }
  fclose(file);
  return count;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    return 2;
  }
  const size_t listed = argc == 4 ? read_sizes(argv[3]) : 0;
  if (argc == 4 && listed == 0) {
    return 2;
  }
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (in < 0 || fstat(in, &status) != 0 || status.st_size == 0) {
    return 1;
  }
  const size_t size = (size_t)status.st_size;
  const char* bytes = mmap(NULL, size, PROT_READ, MAP_PRIVATE, in, 0);
  if (bytes == MAP_FAILED) {
    return 1;
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    return 1;
  }
  size_t next = 0;
  for (size_t at = 0; at < size;) {
    size_t length = listed != 0 && next < listed ? sizes[next++] : kChunk;
    if (length == 0 || length > size - at) {
      length = size - at;
    }
    if (write(out, bytes + at, length) != (ssize_t)length) {
      return 1;
    }
    at += length;
  }
  return close(out) == 0 ? 0 : 1;
}
