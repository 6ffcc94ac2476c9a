// SPDX-License-Identifier: MIT
/* The floor of a report run: writes the bytes of an existing report to a new file through the
 * same 128-byte writes the program makes, and does nothing else. A C program linked statically,
 * so that it costs what any process that writes those bytes costs: no run-time to load, and
 * the bytes mapped from the page cache rather than copied. */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 128 };

int main(int argc, char** argv) {
  if (argc != 3) {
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
  for (size_t at = 0; at < size; at += kBlock) {
    const size_t length = size - at < kBlock ? size - at : kBlock;
    if (write(out, bytes + at, length) != (ssize_t)length) {
      return 1;
    }
  }
  return close(out) == 0 ? 0 : 1;
}
