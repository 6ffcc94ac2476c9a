// SPDX-License-Identifier: MIT
// The seam between the program's code and the system in the test executable: the entries that
// a child puts into the POSIX layer's table of calls (src/platform_posix_calls.hpp), the test
// heap with the replaceable operator new and operator delete, and the child that runs the
// program's entry routine behind them. Outside such a child every call goes straight through.
#include "program_seam.hpp"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform_posix_calls.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define KALMIRO_SEAM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KALMIRO_SEAM_ASAN 1
#endif
#endif
#ifdef KALMIRO_SEAM_ASAN
#include <sanitizer/lsan_interface.h>
#endif

// The program's entry routine, built a second time under this name (tests/CMakeLists.txt).
int kalmiro_main(int argc, char** argv);

namespace {

// The C library's functions, as the table holds them before a child replaces its entries.
constinit const PosixCalls system_calls{};

// The state of the child; all of it is set before the program's code runs, in the child alone.
struct Seam {
  bool armed = false;
  SeamPlan plan;
  int file = -1;  // the descriptor of the plan's file, once opened
  long file_writes = 0;
  long file_lookups = 0;  // O_PATH opens of the file
  long file_opens = 0;    // its other opens, openat2's among them
  long error_writes = 0;
  long requests = 0;
  int64_t clock_offset = 0;
  int log = -1;
  int held = -1;
  int release = -1;
};
Seam seam;

// The log, kept in static storage: nothing here may allocate.
char log_text[1 << 20];
size_t log_used = 0;

void log_add(const char* text) {
  const size_t length = std::strlen(text);
  if (log_used + length < sizeof log_text) {
    std::memcpy(log_text + log_used, text, length);
    log_used += length;
  }
}

void log_add(unsigned long value) {
  char digits[24];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (; at < sizeof digits; ++at) {
    const char digit[2] = {digits[at], '\0'};
    log_add(digit);
  }
}

// The blocks granted and not yet released, with their request numbers.
struct Granted {
  void* memory;
  long number;
};
Granted granted[4096];
size_t granted_count = 0;

void* remember(void* memory) {
  if (memory != nullptr && granted_count < std::size(granted)) {
    granted[granted_count++] = Granted{memory, seam.requests};
  }
  return memory;
}

void log_release(void* memory) {
  if (memory == nullptr) {
    log_add("release of nothing\n");
    return;
  }
  for (size_t i = 0; i < granted_count; ++i) {
    if (granted[i].memory == memory) {
      log_add("release of request ");
      log_add(static_cast<unsigned long>(granted[i].number));
      log_add("\n");
      granted[i] = granted[--granted_count];
      return;
    }
  }
}

// Where the test executable's own code lies.
const void* executable_base = nullptr;

constexpr int kFrames = 32;
constexpr const char* kSeamNamespace = "_ZN12seam_entries";

// The innermost of the program's functions (exported from the test executable, so that dladdr
// names them) on the call's stack, the seam's own left out. Inlining moves it from build to
// build, so it is for a failing test's message only.
void log_caller() {
  void* frames[kFrames];
  const int depth = backtrace(frames, kFrames);
  const char* caller = nullptr;
  for (int i = 1; i < depth && caller == nullptr; ++i) {
    Dl_info info{};
    if (dladdr(frames[i], &info) == 0 || info.dli_fbase != executable_base ||
        info.dli_sname == nullptr) {
      continue;
    }
    const char* name = info.dli_sname;
    if (std::strncmp(name, kSeamNamespace, std::strlen(kSeamNamespace)) != 0 &&
        std::strncmp(name, "_Znw", 4) != 0) {
      caller = name;
    }
  }
  log_add(" by ");
  log_add(caller != nullptr ? caller : "?");
}

// One request of the program's, before it is met: logged with its caller, and whether it is
// refused.
bool refuses(const char* kind, size_t size, size_t alignment) {
  ++seam.requests;
  const SeamPlan& plan = seam.plan;
  const bool refused =
      (plan.refuse_requests_from > 0 && seam.requests >= plan.refuse_requests_from) ||
      (plan.refuse_requests_of > 0 && size >= plan.refuse_requests_of);
  log_add("request ");
  log_add(static_cast<unsigned long>(seam.requests));
  log_add(": ");
  log_add(kind);
  log_add(" ");
  log_add(static_cast<unsigned long>(size));
  if (alignment != 0) {
    log_add(", alignment ");
    log_add(static_cast<unsigned long>(alignment));
  }
  log_caller();
  if (refused) {
    log_add(", refused");
  }
  log_add("\n");
  if (plan.slow_request_size != 0 && size == plan.slow_request_size) {
    seam.clock_offset += plan.clock_step_at_request;
  }
  return refused;
}

// Tells the test that the run is held, then waits until it is released.
void hold() {
  const char byte = 'h';
  static_cast<void>(system_calls.write(seam.held, &byte, 1));
  char released = 0;
  while (read(seam.release, &released, 1) < 0 && errno == EINTR) {
  }
}

bool is_the_file(int fd) {
  return seam.armed && fd >= 0 && fd == seam.file;
}

int fails_with(int error) {
  errno = error;
  return -1;
}

// An open of the path made by `open`, unless the plan fails or holds it: the plan's file, its
// look-ups (O_PATH) counted apart from its other opens, and the listing of /proc/self/fd.
template <typename Open>
int open_in_seam(const char* path, int flags, Open open) {
  const SeamPlan& plan = seam.plan;
  const bool named = seam.armed && plan.file == path;
  const bool lookup = (flags & O_PATH) != 0;
  if (seam.armed && plan.listing_errno != 0 && std::strcmp(path, "/proc/self/fd") == 0) {
    return fails_with(plan.listing_errno);
  }
  const long number = !named ? 0 : lookup ? ++seam.file_lookups : ++seam.file_opens;
  if (named && (lookup ? number == plan.hold_at_lookup
                       : plan.hold_at_open || number == plan.hold_at_opening)) {
    hold();
  }
  if (named && lookup && plan.lookup_errno != 0 &&
      (plan.lookup_number == 0 || number == plan.lookup_number)) {
    return fails_with(plan.lookup_errno);
  }
  if (named && plan.open_errno != 0) {
    return fails_with(plan.open_errno);
  }
  const int fd = open();
  if (named && !lookup && fd >= 0) {
    seam.file = fd;
  }
  return fd;
}

// A reading of the clock, moved on by the steps that the plan made so far.
int counter_in_seam(int result, timespec* now) {
  if (seam.armed && result == 0) {
    constexpr int64_t kNanoseconds = 1'000'000'000;
    const int64_t total =
        static_cast<int64_t>(now->tv_sec) * kNanoseconds + now->tv_nsec + seam.clock_offset;
    now->tv_sec = static_cast<time_t>(total / kNanoseconds);
    now->tv_nsec = static_cast<long>(total % kNanoseconds);
    log_add("counter reading\n");
  }
  return result;
}

// Writes the log to the test and ends the child, as a death test's child ends: its leaks are
// the failed run's by design, and the test's own state is the parent's to clean up.
[[noreturn]] void end_child(int code) {
  seam.armed = false;
  for (size_t written = 0; written < log_used;) {
    const ssize_t done = write(seam.log, log_text + written, log_used - written);
    if (done <= 0) {
      break;
    }
    written += static_cast<size_t>(done);
  }
  _exit(code);
}

}  // namespace

// The entries that a child puts into the table, exported under their namespace's name so that
// the caller of a heap request is found past them.
namespace seam_entries {

ssize_t write(int fd, const void* bytes, size_t size) {
  if (seam.armed && fd == STDERR_FILENO &&
      ++seam.error_writes == seam.plan.interrupted_error_write) {
    return fails_with(EINTR);
  }
  if (!is_the_file(fd)) {
    return system_calls.write(fd, bytes, size);
  }
  const SeamPlan& plan = seam.plan;
  const long number = ++seam.file_writes;
  if (number == plan.hold_at_write) {
    hold();
  }
  if (number == plan.interrupted_write) {
    return fails_with(EINTR);
  }
  if (plan.write_errno != 0 && (plan.write_number == 0 || plan.write_number == number)) {
    return fails_with(plan.write_errno);
  }
  if (plan.writes_take_nothing) {
    return 0;
  }
  if (plan.write_at_most != 0 && size > plan.write_at_most) {
    size = plan.write_at_most;
  }
  seam.clock_offset += plan.clock_step_per_write;
  const ssize_t written = system_calls.write(fd, bytes, size);
  log_add("write of the file, ");
  log_add(static_cast<unsigned long>(written < 0 ? 0 : written));
  log_add(" bytes\n");
  return written;
}

// An open through the C library's, unless the plan fails or holds it.
int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return open_in_seam(path, flags, [&] { return system_calls.open(path, flags, mode); });
}

// The open that crosses no link of /proc, as open, unless the plan says that the kernel or a
// filter lacks it.
int openat2(int directory, const char* path, open_how* how, size_t size) {
  if (seam.armed && seam.plan.file == path && seam.plan.openat2_errno != 0) {
    return fails_with(seam.plan.openat2_errno);
  }
  return open_in_seam(path, static_cast<int>(how->flags),
                      [&] { return system_calls.openat2(directory, path, how, size); });
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (seam.armed && command == F_GETFD && seam.plan.getfd_errno != 0) {
    return fails_with(seam.plan.getfd_errno);
  }
  if (is_the_file(fd) && command == F_OFD_SETLK && seam.plan.lock_errno != 0) {
    return fails_with(seam.plan.lock_errno);
  }
  return system_calls.fcntl(fd, command, argument);
}

int fstat(int fd, struct stat* status) {
  if (is_the_file(fd) && seam.plan.fstat_errno != 0) {
    return fails_with(seam.plan.fstat_errno);
  }
  return system_calls.fstat(fd, status);
}

int close(int fd) {
  if (!is_the_file(fd)) {
    return system_calls.close(fd);
  }
  if (seam.plan.hold_at_close) {
    hold();
  }
  seam.file = -1;
  const int result = system_calls.close(fd);
  return seam.plan.close_errno != 0 ? fails_with(seam.plan.close_errno) : result;
}

int clock_gettime(clockid_t clock, timespec* now) {
  return counter_in_seam(system_calls.clock_gettime(clock, now), now);
}

void* malloc(size_t size) {
  return refuses("malloc", size, 0) ? nullptr : remember(std::malloc(size));
}

void* aligned_alloc(size_t alignment, size_t size) {
  return refuses("aligned_alloc", size, alignment) ? nullptr
                                                   : remember(std::aligned_alloc(alignment, size));
}

void free(void* memory) {
  log_release(memory);
  std::free(memory);
}

[[noreturn]] void exit(int code) {
  end_child(code);
}

}  // namespace seam_entries

// The replaceable operator new and operator delete of the whole test executable, the C++
// library's own requests included: the blocks come from malloc (the sanitizer's, in its build),
// and in the child each request is counted and may be refused like any other. A refused one
// goes to the new handler, as the library's operator new does.
void* operator new(size_t size) {
  if (size == 0) {
    size = 1;
  }
  for (;;) {
    if (!seam.armed) {
      if (void* memory = std::malloc(size)) {
        return memory;
      }
    } else if (!refuses("new", size, 0)) {
      if (void* memory = remember(std::malloc(size))) {
        return memory;
      }
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void operator delete(void* memory) noexcept {
  if (seam.armed) {
    log_release(memory);
  }
  std::free(memory);
}

void operator delete(void* memory, size_t /*size*/) noexcept {
  operator delete(memory);
}

namespace {

void make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
}

void close_if_open(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// The child's side: its descriptors, directory and environment, then the program's entry.
[[noreturn]] void become_program(const Arguments& arguments, const std::string& directory,
                                 const SeamPlan& plan, int out, int err) {
#ifdef KALMIRO_SEAM_ASAN
  __lsan_disable();
#endif
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
      chdir(directory.c_str()) != 0 || setenv("LC_ALL", "C", 1) != 0) {
    _exit(126);
  }
  std::vector<std::string> texts = {"kalmiro"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  argv.push_back(nullptr);
  // The first backtrace loads the unwinder: done before the program's code, not inside a
  // request of it.
  void* frames[kFrames];
  static_cast<void>(backtrace(frames, kFrames));
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&kalmiro_main), &info) != 0) {
    executable_base = info.dli_fbase;
  }
  posix_calls.open = seam_entries::open;
  posix_calls.openat2 = seam_entries::openat2;
  posix_calls.fcntl = seam_entries::fcntl;
  posix_calls.fstat = seam_entries::fstat;
  posix_calls.write = seam_entries::write;
  posix_calls.close = seam_entries::close;
  posix_calls.clock_gettime = seam_entries::clock_gettime;
  posix_calls.malloc = seam_entries::malloc;
  posix_calls.aligned_alloc = seam_entries::aligned_alloc;
  posix_calls.free = seam_entries::free;
  posix_calls.exit = seam_entries::exit;
  seam.plan = plan;
  seam.armed = true;
  kalmiro_main(static_cast<int>(texts.size()), argv.data());
  end_child(0);
}

}  // namespace

SeamChild::SeamChild(SeamChild&& other) noexcept
    : running(std::move(other.running)),
      log(std::exchange(other.log, -1)),
      held(std::exchange(other.held, -1)),
      release(std::exchange(other.release, -1)) {}

SeamChild::~SeamChild() {
  running = RunningProgram{};
  close_if_open(log);
  close_if_open(held);
  close_if_open(release);
}

SeamChild start_in_seam(const Arguments& arguments, const std::string& directory,
                        const SeamPlan& plan) {
  SeamChild child;
  child.log = memfd_create("kalmiro-seam-log", MFD_CLOEXEC);
  if (child.log < 0) {
    throw std::runtime_error("memfd_create failed");
  }
  int out[2];
  int err[2];
  int held[2];
  int release[2];
  make_pipe(out);
  make_pipe(err);
  make_pipe(held);
  make_pipe(release);
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    for (int fd : {out[0], err[0], held[0], release[1]}) {
      close(fd);
    }
    seam.log = child.log;
    seam.held = held[1];
    seam.release = release[0];
    become_program(arguments, directory, plan, out[1], err[1]);
  }
  setpgid(pid, pid);
  for (int fd : {out[1], err[1], held[1], release[0]}) {
    close(fd);
  }
  child.running.pid = pid;
  child.running.standard_output = out[0];
  child.running.standard_error = err[0];
  child.held = held[0];
  child.release = release[1];
  return child;
}

bool wait_until_held(SeamChild& child) {
  // No longer than the run may take in all: a run that hangs before its hold fails the test
  // at its deadline, as finish_program would.
  const auto deadline = child.running.started + child.running.deadline.limit;
  pollfd held{child.held, POLLIN, 0};
  int ready;
  do {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ready = poll(&held, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    ADD_FAILURE() << "the run was not held and did not end within "
                  << describe(child.running.deadline);
    return false;
  }
  char byte = 0;
  ssize_t got;
  do {
    got = read(child.held, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) {
    ADD_FAILURE() << "the run ended before it was held";
    return false;
  }
  return true;
}

void release(SeamChild& child) {
  close_if_open(child.release);
}

void release_once(SeamChild& child) {
  const char byte = 'r';
  if (write(child.release, &byte, 1) != 1) {
    ADD_FAILURE() << "the held run cannot be released";
  }
}

SeamRun finish_in_seam(SeamChild& child) {
  release(child);
  close_if_open(child.held);
  SeamRun result;
  result.run = finish_program(child.running);
  const off_t size = lseek(child.log, 0, SEEK_END);
  if (size > 0) {
    result.log.resize(static_cast<size_t>(size));
    if (pread(child.log, result.log.data(), result.log.size(), 0) != size) {
      ADD_FAILURE() << "the seam's log cannot be read";
    }
  }
  return result;
}

SeamRun run_in_seam(const Arguments& arguments, const std::string& directory,
                    const SeamPlan& plan) {
  SeamChild child = start_in_seam(arguments, directory, plan);
  return finish_in_seam(child);
}

std::string seam_module_name() {
  return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}
