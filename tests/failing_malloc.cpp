// A malloc for LD_PRELOAD that fails on purpose, to test running out of memory:
// KALMIRO_FAIL_MALLOC_FROM=N fails every request of N bytes or more, and
// KALMIRO_FAIL_MALLOC_AFTER=N every request after the first N.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);

namespace {

// Read once; getenv itself does not allocate.
long setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? -1 : std::strtol(value, nullptr, 10);
}

long requests_granted = 0;

}  // namespace

extern "C" void* malloc(size_t size) {
  static const long fail_from = setting("KALMIRO_FAIL_MALLOC_FROM");
  static const long fail_after = setting("KALMIRO_FAIL_MALLOC_AFTER");
  if ((fail_from >= 0 && size >= static_cast<size_t>(fail_from)) ||
      (fail_after >= 0 && requests_granted >= fail_after)) {
    errno = ENOMEM;
    return nullptr;
  }
  ++requests_granted;
  return __libc_malloc(size);
}
