// SPDX-License-Identifier: MIT
// A malloc for LD_PRELOAD that fails on purpose, to test running out of memory:
// KALMIRO_FAIL_MALLOC_FROM=N fails every request of N bytes or more, and
// KALMIRO_FAIL_MALLOC_AFTER=N every request after the first N. aligned_alloc, which the
// program's large tables come from, counts as a request like malloc.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);

namespace {

// Read once; getenv itself does not allocate.
long setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? -1 : std::strtol(value, nullptr, 10);
}

long requests_granted = 0;

// Whether the request is to fail; counts it when it is granted.
bool refused(size_t size) {
  static const long fail_from = setting("KALMIRO_FAIL_MALLOC_FROM");
  static const long fail_after = setting("KALMIRO_FAIL_MALLOC_AFTER");
  if ((fail_from >= 0 && size >= static_cast<size_t>(fail_from)) ||
      (fail_after >= 0 && requests_granted >= fail_after)) {
    errno = ENOMEM;
    return true;
  }
  ++requests_granted;
  return false;
}

}  // namespace

extern "C" void* malloc(size_t size) {
  return refused(size) ? nullptr : __libc_malloc(size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  return refused(size) ? nullptr : __libc_memalign(alignment, size);
}
