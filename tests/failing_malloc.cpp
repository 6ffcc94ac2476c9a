// SPDX-License-Identifier: MIT
// A malloc for LD_PRELOAD that fails on purpose, to test running out of memory:
// KALMIRO_FAIL_MALLOC_FROM=N fails every request of N bytes or more, and
// KALMIRO_FAIL_MALLOC_AFTER=N every request after the first N. aligned_alloc, which the
// program's large tables come from, counts as a request like malloc.
//
// It also tells the program's own requests from the run-times': the program's are those made
// while main runs, from its start until it returns or the process calls exit; what the C and
// C++ run-times request at start-up and in their exit handlers falls outside. For main's alone:
//   KALMIRO_MALLOC_LOG=FILE             writes each request and release to the file, one a line
//   KALMIRO_FAIL_MAIN_MALLOC_AFTER=N    fails every request of main's after its first N
//   KALMIRO_MALLOC_DELAY_SIZE=N         makes each request of exactly N bytes wait ...
//   KALMIRO_MALLOC_DELAY_MS=T           ... T milliseconds before it is met
// calloc and realloc count among main's requests as well; before main they go through as
// they are, since the loader needs them to start a process at all. In the log, a request that
// the program's own code did not make itself (the C++ run-time's operator new, for its strings
// and vectors) and its release are marked " (run-time)": its sizes are the library's choice.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* memory, size_t size);
extern "C" void __libc_free(void* memory);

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

// What main requests, while it runs.
bool in_main = false;
int log_descriptor = -1;
long main_requests = 0;  // made, granted or not; numbered from 1 in the log

// The blocks main was granted and has not released, with their request numbers, so that a
// release names the request. A run makes a few dozen requests at most.
struct Granted {
  void* memory;
  long number;
  bool by_the_run_time;
};
Granted granted_blocks[1024];
size_t granted_count = 0;

// Formats into a fixed buffer: nothing here may allocate.
struct Line {
  char text[160];
  size_t used = 0;

  void add(const char* part) {
    const size_t length = std::strlen(part);
    if (used + length < sizeof text) {
      std::memcpy(text + used, part, length);
      used += length;
    }
  }
  void add(unsigned long value) {
    char digits[24];
    size_t at = sizeof digits;
    do {
      digits[--at] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (; at < sizeof digits && used + 1 < sizeof text; ++at) {
      text[used++] = digits[at];
    }
  }
  void write_out() {
    add("\n");
    // A short write goes on with the rest; a failed one leaves the line out, which the reader
    // of the log then finds missing.
    for (size_t written = 0; log_descriptor >= 0 && written < used;) {
      const ssize_t done = ::write(log_descriptor, text + written, used - written);
      if (done < 0 && errno == EINTR) {
        continue;
      }
      if (done <= 0) {
        break;
      }
      written += static_cast<size_t>(done);
    }
  }
};

// Whether the call that returns to the address came from another object than the program's
// own file: the main program's link map entry is the one without a name.
bool from_the_run_time(const void* return_address) {
  Dl_info info;
  void* map = nullptr;
  if (dladdr1(return_address, &info, &map, RTLD_DL_LINKMAP) == 0 || map == nullptr) {
    return true;
  }
  return static_cast<const link_map*>(map)->l_name[0] != '\0';
}

void wait_milliseconds(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// One of main's requests, before it is met: logs it, waits if told to, and says whether it is
// to fail, by main's count or by the settings for the whole process.
bool main_refuses(const char* kind, size_t size, size_t alignment, bool by_the_run_time) {
  static const long fail_after = setting("KALMIRO_FAIL_MAIN_MALLOC_AFTER");
  static const long delay_size = setting("KALMIRO_MALLOC_DELAY_SIZE");
  static const long delay_ms = setting("KALMIRO_MALLOC_DELAY_MS");
  ++main_requests;
  const bool fails = (fail_after >= 0 && main_requests > fail_after) || refused(size);
  Line line;
  line.add("request ");
  line.add(static_cast<unsigned long>(main_requests));
  line.add(": ");
  line.add(kind);
  line.add(" ");
  line.add(static_cast<unsigned long>(size));
  if (alignment != 0) {
    line.add(", alignment ");
    line.add(static_cast<unsigned long>(alignment));
  }
  if (fails) {
    line.add(", refused");
  }
  if (by_the_run_time) {
    line.add(" (run-time)");
  }
  line.write_out();
  if (delay_size >= 0 && delay_ms > 0 && size == static_cast<size_t>(delay_size)) {
    wait_milliseconds(delay_ms);
  }
  if (fails) {
    errno = ENOMEM;
  }
  return fails;
}

// Keeps a block main was granted, under the number of the request just logged.
void* remember(void* memory, bool by_the_run_time) {
  if (memory != nullptr && granted_count < sizeof granted_blocks / sizeof granted_blocks[0]) {
    granted_blocks[granted_count++] = Granted{memory, main_requests, by_the_run_time};
  }
  return memory;
}

// A release while main runs: logged when it gives back one of main's blocks or nothing at
// all (marked when the run-time gave back nothing). Blocks from before main belong to the
// run-times and are left out.
void log_release(void* memory, bool nothing_by_the_run_time = false) {
  Line line;
  if (memory == nullptr) {
    line.add("release of nothing");
    if (nothing_by_the_run_time) {
      line.add(" (run-time)");
    }
    line.write_out();
    return;
  }
  for (size_t i = 0; i < granted_count; ++i) {
    if (granted_blocks[i].memory == memory) {
      line.add("release of request ");
      line.add(static_cast<unsigned long>(granted_blocks[i].number));
      if (granted_blocks[i].by_the_run_time) {
        line.add(" (run-time)");
      }
      line.write_out();
      granted_blocks[i] = granted_blocks[--granted_count];
      return;
    }
  }
}

using MainFunction = int (*)(int, char**, char**);
MainFunction real_main = nullptr;
using ExitFunction = void (*)(int);
ExitFunction real_exit = nullptr;  // looked up before main, where the heap is whole

int logged_main(int argc, char** argv, char** environment) {
  if (const char* log = std::getenv("KALMIRO_MALLOC_LOG")) {
    log_descriptor = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  }
  in_main = true;
  const int result = real_main(argc, argv, environment);
  in_main = false;
  return result;
}

}  // namespace

// Each entry point looks at its own return address, which lies in the code that called it.
extern "C" void* malloc(size_t size) {
  if (in_main) {
    const bool by_the_run_time = from_the_run_time(__builtin_return_address(0));
    return main_refuses("malloc", size, 0, by_the_run_time)
               ? nullptr
               : remember(__libc_malloc(size), by_the_run_time);
  }
  return refused(size) ? nullptr : __libc_malloc(size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  if (in_main) {
    const bool by_the_run_time = from_the_run_time(__builtin_return_address(0));
    return main_refuses("aligned_alloc", size, alignment, by_the_run_time)
               ? nullptr
               : remember(__libc_memalign(alignment, size), by_the_run_time);
  }
  return refused(size) ? nullptr : __libc_memalign(alignment, size);
}

extern "C" void* calloc(size_t count, size_t size) {
  if (in_main) {
    const bool by_the_run_time = from_the_run_time(__builtin_return_address(0));
    return main_refuses("calloc", count * size, 0, by_the_run_time)
               ? nullptr
               : remember(__libc_calloc(count, size), by_the_run_time);
  }
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* memory, size_t size) {
  if (!in_main) {
    return __libc_realloc(memory, size);
  }
  const bool by_the_run_time = from_the_run_time(__builtin_return_address(0));
  if (main_refuses("realloc", size, 0, by_the_run_time)) {
    return nullptr;
  }
  void* moved = __libc_realloc(memory, size);
  if (moved != nullptr && memory != nullptr) {
    log_release(memory);
  }
  return remember(moved, by_the_run_time);
}

extern "C" void free(void* memory) {
  if (in_main) {
    log_release(memory, memory == nullptr && from_the_run_time(__builtin_return_address(0)));
  }
  __libc_free(memory);
}

// The process's start: runs main between the markers.
extern "C" int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(),
                                 void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  using StartMain = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
  const auto real_start = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
  real_main = main;
  real_exit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "exit"));
  return real_start(logged_main, argc, argv, init, fini, rtld_fini, stack_end);
}

// The program ends through exit: what its handlers release is the run-times'.
extern "C" void exit(int code) {
  in_main = false;
  if (real_exit == nullptr) {
    real_exit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "exit"));
  }
  real_exit(code);
  __builtin_unreachable();
}
