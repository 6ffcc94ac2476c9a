// SPDX-License-Identifier: MIT
// The program under a misbehaving system: a file that cannot grow, a heap that runs dry, and
// names and directories it may not write. Every failure must end with the right report and
// exit code 1, claim nothing it did not write, and leave what is on disk as it was. The shipped
// program is linked statically, so a preloaded library reaches only its dynamically linked twin;
// the shipped program's heap is tested under an address-space limit instead.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "failure_check.hpp"
#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

using Arguments = std::vector<std::string>;

constexpr long kBlockSize = 128;  // the program's output buffer

// The preloaded failing malloc and file calls, or "" in builds where they cannot work.
bool failing_malloc_available() {
  return *KALMIRO_FAILING_MALLOC != '\0';
}
bool failing_io_available() {
  return *KALMIRO_FAILING_IO != '\0';
}

// Settings that make the file calls on the named file misbehave (tests/failing_io.cpp).
RunSettings with_failing_io(const std::string& fault, const std::string& file) {
  return with_preloaded(KALMIRO_FAILING_IO,
                        {"KALMIRO_FAULT=" + fault, "KALMIRO_FAULT_FILE=" + file});
}

TEST(DiskFull, TheFileKeepsExactlyWhatTheSystemAccepted) {
  struct Case {
    Arguments arguments;
    std::string file;
    long limit;
  };
  const Case cases[] = {
      // On a 128-byte boundary: whole blocks only.
      {{"/test20", "r.txt"}, "r.txt", 64 * kBlockSize},
      {{"1", "r.txt"}, "r.txt", 2000 * kBlockSize},
      {{"?"}, "kalmiro.txt", 8 * kBlockSize},
      // Off a boundary: the whole blocks and the part of the next one a short write took.
      {{"/test20", "r.txt"}, "r.txt", 64 * kBlockSize + 77},
      {{"2047", "r.txt"}, "r.txt", 1000 * kBlockSize + 1},
      {{"?"}, "kalmiro.txt", 8 * kBlockSize + 100},
      // Before the first block is complete, and at the very first byte.
      {{"/test16", "r.txt"}, "r.txt", 50},
      {{"/test16", "r.txt"}, "r.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.arguments) << " " << c.limit);
    TemporaryDirectory normal;
    ASSERT_EQ(run_kalmiro(c.arguments, normal.path).exit_code, 0);
    const std::string complete = read_file(normal.file(c.file));
    ASSERT_GT(complete.size(), static_cast<size_t>(c.limit));

    TemporaryDirectory limited;
    RunSettings settings;
    settings.file_size_limit = c.limit;
    const ProgramRun run = run_kalmiro(c.arguments, limited.path, settings);
    EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 223"));
    const std::string partial = read_file(limited.file(c.file));
    EXPECT_EQ(partial.size(), static_cast<size_t>(c.limit));
    EXPECT_EQ(masked_time(partial), masked_time(complete.substr(0, partial.size())));
    // A failed report writes no help file either.
    EXPECT_EQ(directory_entries(limited.path), Arguments{c.file});
  }
}

TEST(OutOfMemory, AFailedHeapRequestEndsTheRunBeforeAnyFileIsTouched) {
  if (!failing_malloc_available()) {
    GTEST_SKIP() << "the sanitizers' own malloc cannot be replaced";
  }
  struct Case {
    Arguments arguments;
    const char* setting;
  };
  const Case cases[] = {
      // The sieve arrays of block zero and of a block are 2 MiB each.
      {{"/test20", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=1048576"},
      {{"0", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=1048576"},
      {{"1", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=1048576"},
      {{"2047", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=1048576"},
      // The 16-bit sieve's own array is 128 KiB.
      {{"/test16", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=131072"},
      {{"1", "r.txt"}, "KALMIRO_FAIL_MALLOC_FROM=131072"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.arguments) << " " << c.setting);
    TemporaryDirectory directory;
    // A file of the report's name from before stays untouched: the report is created only
    // after the sieving.
    write_file(directory.file("r.txt"), "old contents");
    const RunSettings settings = with_preloaded(KALMIRO_FAILING_MALLOC, {c.setting});
    const ProgramRun run = run_kalmiro(c.arguments, directory.path, settings);
    EXPECT_TRUE(ends_in_error_report(run, "EOutOfMemory", "Out of memory"));
    EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    EXPECT_EQ(directory_entries(directory.path), Arguments{"r.txt"});
  }
}

TEST(OutOfMemory, EveryRequestFailingInTurnEndsInTheReportOrASuccess) {
  if (!failing_malloc_available()) {
    GTEST_SKIP() << "the sanitizers' own malloc cannot be replaced";
  }
  // The n-th request fails, for every n until the run no longer meets a failure: whatever
  // allocation it hits, the run either succeeds or ends through the error report.
  for (int granted = 0; granted < 200; ++granted) {
    SCOPED_TRACE(granted);
    TemporaryDirectory directory;
    const RunSettings settings = with_preloaded(
        KALMIRO_FAILING_MALLOC, {"KALMIRO_FAIL_MALLOC_AFTER=" + std::to_string(granted)});
    const ProgramRun run = run_kalmiro({"1", "r.txt"}, directory.path, settings);
    if (run.exit_code == 0) {
      Report report;
      EXPECT_TRUE(parse_report(read_file(directory.file("r.txt")), report));
      EXPECT_EQ(report.count, 73586);
      return;
    }
    EXPECT_TRUE(ends_in_error_report(run, "EOutOfMemory", "Out of memory"));
  }
  ADD_FAILURE() << "the run kept failing after 200 granted requests";
}

TEST(OutOfMemory, TheShippedProgramEndsItsRunWhenTheAddressSpaceRunsOut) {
  if (!KALMIRO_ADDRESS_SPACE_LIMITS) {
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any such limit";
  }
  constexpr long kStep = 64 * 1024;
  // The smallest limit, in steps of 64 KiB, under which the program writes its help file: all
  // it needs before any sieve takes a table. Below it the program may not even start.
  long start_up = -1;
  for (long limit = kStep; limit <= 256 * 1024 * 1024; limit += kStep) {
    TemporaryDirectory directory;
    RunSettings settings;
    settings.address_space_limit = limit;
    if (run_kalmiro({"?"}, directory.path, settings).exit_code == 0) {
      start_up = limit;
      break;
    }
  }
  ASSERT_GT(start_up, 0) << "the help file was never written";

  struct Case {
    Arguments arguments;
    int64_t count;
  };
  // Each sieve array is 2 MiB on a 2 MiB boundary, which 1 MiB more cannot hold.
  const Case cases[] = {
      {{"/test20", "r.txt"}, 82024},
      {{"0", "r.txt"}, 82024},
      {{"1", "r.txt"}, 73586},
      {{"2047", "r.txt"}, 48794},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TemporaryDirectory directory;
    write_file(directory.file("r.txt"), "old contents");
    RunSettings tight;
    tight.address_space_limit = start_up + 1024 * 1024;
    EXPECT_TRUE(ends_in_error_report(run_kalmiro(c.arguments, directory.path, tight),
                                     "EOutOfMemory", "Out of memory"));
    EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    EXPECT_EQ(directory_entries(directory.path), Arguments{"r.txt"});
    // With room for the tables the same run succeeds: the limit is what ended it.
    RunSettings roomy;
    roomy.address_space_limit = start_up + 16 * 1024 * 1024;
    const ProgramRun run = run_kalmiro(c.arguments, directory.path, roomy);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    Report report;
    EXPECT_TRUE(parse_report(read_file(directory.file("r.txt")), report));
    EXPECT_EQ(report.count, c.count);
  }
}

TEST(Permissions, NamesAndDirectoriesThatCannotBeWritten) {
  struct Case {
    const char* name;
    mode_t directory_mode;  // of the directory the program runs in
    std::string message;
  };
  const Case cases[] = {
      {"r.txt", 0555, "File access denied"},  // a read-only directory
      {"sub", 0777, "File access denied"},    // a name that is a directory
      {"missing/r.txt", 0777, "Invalid filename"},
      {"r.txt/x", 0777, "Invalid filename"},  // a file where a directory should be
      {"/proc/version", 0777, "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory directory;
    ASSERT_EQ(mkdir(directory.file("sub").c_str(), 0777), 0);
    write_file(directory.file("r.txt.keep"), "");
    if (std::string(c.name) == "r.txt/x") {
      write_file(directory.file("r.txt"), "");
    }
    ASSERT_EQ(chmod(directory.path.c_str(), c.directory_mode), 0);
    RunSettings as_nobody;
    as_nobody.unprivileged = true;
    EXPECT_TRUE(ends_in_error_report(run_kalmiro({"/test16", c.name}, directory.path, as_nobody),
                                     "EInOutError", c.message));
  }
}

TEST(FailingFiles, ADeviceErrorOrAWriteThatTakesNothingEndsTheRun) {
  if (!failing_io_available()) {
    GTEST_SKIP() << "the sanitizers' run-time must come first among the libraries";
  }
  struct Case {
    const char* fault;
    Arguments arguments;
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"write-eio", {"1", "r.txt"}, "r.txt", "I/O error 1117"},
      {"write-eio", {"?"}, "kalmiro.txt", "I/O error 1117"},
      {"close-eio", {"/test16", "r.txt"}, "r.txt", "I/O error 1117"},
      {"close-eio", {"?"}, "kalmiro.txt", "I/O error 1117"},
      // A file system that accepts no bytes and reports no error must not make it spin.
      {"write-zero", {"2047", "r.txt"}, "r.txt", "I/O error 29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fault << " " << ::testing::PrintToString(c.arguments));
    TemporaryDirectory directory;
    EXPECT_TRUE(ends_in_error_report(
        run_kalmiro(c.arguments, directory.path, with_failing_io(c.fault, c.file)), "EInOutError",
        c.message));
    EXPECT_EQ(directory_entries(directory.path), Arguments{c.file});
  }
}

TEST(FailingFiles, AWriteThatTakesPartOfABlockGoesOnWhereItStopped) {
  if (!failing_io_available()) {
    GTEST_SKIP() << "the sanitizers' run-time must come first among the libraries";
  }
  struct Case {
    Arguments arguments;
    const char* file;
  };
  const Case cases[] = {{{"1", "r.txt"}, "r.txt"}, {{"?"}, "kalmiro.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TemporaryDirectory normal;
    ASSERT_EQ(run_kalmiro(c.arguments, normal.path).exit_code, 0);
    TemporaryDirectory cut;
    const ProgramRun run =
        run_kalmiro(c.arguments, cut.path, with_failing_io("write-short", c.file));
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(masked_time(read_file(cut.file(c.file))),
              masked_time(read_file(normal.file(c.file))));
  }
}

// Where the file system keeps no locks, the file is written unlocked; a lock held elsewhere
// is a sharing violation.
TEST(FailingFiles, AFileSystemWithoutLocksIsWrittenUnlocked) {
  if (!failing_io_available()) {
    GTEST_SKIP() << "the sanitizers' run-time must come first among the libraries";
  }
  TemporaryDirectory normal;
  ASSERT_EQ(run_kalmiro({"/test16", "r.txt"}, normal.path).exit_code, 0);
  for (const int error : {ENOLCK, EINVAL, EOPNOTSUPP, EAGAIN}) {
    SCOPED_TRACE(strerrorname_np(error));
    TemporaryDirectory directory;
    write_file(directory.file("r.txt"), "old contents");
    const ProgramRun run =
        run_kalmiro({"/test16", "r.txt"}, directory.path,
                    with_failing_io("lock-errno:" + std::to_string(error), "r.txt"));
    if (error == EAGAIN) {
      EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 32"));
      EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.standard_error;
      EXPECT_EQ(masked_time(read_file(directory.file("r.txt"))),
                masked_time(read_file(normal.file("r.txt"))));
    }
  }
}

// A row of the errno table that doc/development.md prints: the errnos its first column names,
// whether it is the row of any other errno, and the code and message of its other columns.
struct DocumentedErrnoRow {
  std::vector<std::string> names;
  bool any_other = false;
  std::string code;
  std::string shown;
};

std::vector<DocumentedErrnoRow> documented_errno_table() {
  std::ifstream notes(KALMIRO_DEVELOPMENT_NOTES);
  const std::regex row_pattern(R"(\| (.*) \| ([0-9]+) \| (.*) \|)");
  const std::regex name_pattern(R"(\bE[A-Z0-9]{2,}\b)");
  std::vector<DocumentedErrnoRow> rows;
  bool inside = false;
  std::string line;
  while (std::getline(notes, line)) {
    std::smatch match;
    if (line.starts_with("## ")) {
      inside = line == "## The errno table";
    } else if (inside && std::regex_match(line, match, row_pattern)) {
      DocumentedErrnoRow row;
      const std::string first = match[1];
      for (std::sregex_iterator name(first.begin(), first.end(), name_pattern), end; name != end;
           ++name) {
        row.names.push_back(name->str());
      }
      row.any_other = first == "any other";
      row.code = match[2];
      row.shown = match[3];
      rows.push_back(row);
    }
  }
  return rows;
}

// The errno that the C library names so, or 0.
int errno_named(const std::string& name) {
  for (int error = 1; error < 4096; ++error) {
    const char* known = strerrorname_np(error);
    if (known != nullptr && name == known) {
      return error;
    }
  }
  return 0;
}

TEST(FailingFiles, EveryErrnoOfTheTableGivesItsCodeInAnOpenAndInAWrite) {
  if (!failing_io_available()) {
    GTEST_SKIP() << "the sanitizers' run-time must come first among the libraries";
  }
  const std::vector<DocumentedErrnoRow> rows = documented_errno_table();
  ASSERT_FALSE(rows.empty()) << "no errno table in " << KALMIRO_DEVELOPMENT_NOTES;
  std::vector<int> named;
  bool met_any_other = false;
  for (const DocumentedErrnoRow& row : rows) {
    std::vector<std::pair<std::string, int>> errors;
    for (const std::string& name : row.names) {
      errors.emplace_back(name, errno_named(name));
      ASSERT_NE(errors.back().second, 0) << name << " is no errno of this system";
      named.push_back(errors.back().second);
    }
    if (row.any_other) {
      // One that Linux defines and one that no system does. EINTR, which no row names
      // either, is retried by design, and would make the run retry for ever.
      errors = {{"ENOEXEC", ENOEXEC}, {"errno 4000", 4000}};
      met_any_other = true;
    }
    for (const auto& [name, error] : errors) {
      SCOPED_TRACE(name + ", code " + row.code);
      // The open fails: nothing is made, and the old file of the name stays as it was.
      TemporaryDirectory directory;
      write_file(directory.file("r.txt"), "old contents");
      EXPECT_TRUE(ends_in_error_report(
          run_kalmiro({"/test16", "r.txt"}, directory.path,
                      with_failing_io("open-errno:" + std::to_string(error), "r.txt")),
          "EInOutError", row.shown));
      EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
      EXPECT_EQ(directory_entries(directory.path), Arguments{"r.txt"});
      // The first write fails: the file was made and holds nothing.
      TemporaryDirectory written;
      EXPECT_TRUE(ends_in_error_report(
          run_kalmiro({"/test16", "r.txt"}, written.path,
                      with_failing_io("write-errno:" + std::to_string(error), "r.txt")),
          "EInOutError", row.shown));
      EXPECT_EQ(read_file(written.file("r.txt")), "");
    }
  }
  EXPECT_TRUE(met_any_other) << "the table has no row for any other errno";
  for (const int other : {ENOEXEC, 4000}) {
    EXPECT_EQ(std::count(named.begin(), named.end(), other), 0) << other << " is in the table";
  }
}

TEST(Signals, AClosedPipeOrAFileSizeLimitIsAnErrorReportNotADeath) {
  // The reader of the report goes away after ten bytes, as with "kalmiro 1 /dev/stdout | head".
  TemporaryDirectory directory;
  RunningProgram running = start_kalmiro({"1", "/dev/stdout"}, directory.path);
  char first[10];
  size_t got = 0;
  while (got < sizeof first) {
    const ssize_t n = read(running.standard_output, first + got, sizeof first - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  close(running.standard_output);
  running.standard_output = -1;
  EXPECT_TRUE(ends_in_error_report(finish_kalmiro(running), "EInOutError", "I/O error 109"));

  // An error report that finds its own pipe closed still ends the run with exit code 1.
  RunSettings broken;
  broken.broken_standard_error = true;
  EXPECT_EQ(run_kalmiro({"1", "missing/r.txt"}, directory.path, broken).exit_code, 1);

  // The runner leaves SIGXFSZ at its default action, which would kill the program.
  RunSettings limited;
  limited.file_size_limit = 1000;
  EXPECT_TRUE(ends_in_error_report(run_kalmiro({"1", "r.txt"}, directory.path, limited),
                                   "EInOutError", "I/O error 223"));
}

TEST(StandardDescriptors, ClosedOnesAreNeverTakenByTheReport) {
  constexpr long kLimit = 3 * kBlockSize;
  TemporaryDirectory normal;
  ASSERT_EQ(run_kalmiro({"1", "r.txt"}, normal.path).exit_code, 0);
  const std::string complete = read_file(normal.file("r.txt"));
  const std::vector<int> closed_sets[] = {{0}, {1}, {2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    TemporaryDirectory directory;
    RunSettings settings;
    settings.closed_descriptors = closed;
    settings.file_size_limit = kLimit;
    // Past the limit the run fails, and its error report must go anywhere but the report.
    const ProgramRun run = run_kalmiro({"1", "r.txt"}, directory.path, settings);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(masked_time(read_file(directory.file("r.txt"))),
              masked_time(complete.substr(0, kLimit)));
  }
}

// The ELF header at the start of a file's image; false for an image too short to hold one.
bool elf_header(const std::string& image, Elf64_Ehdr& header) {
  if (image.size() < sizeof header) {
    return false;
  }
  std::memcpy(&header, image.data(), sizeof header);
  return true;
}

// The program's file has no program interpreter: it runs where no library is.
bool statically_linked(const std::string& program) {
  const std::string image = read_file(program);
  Elf64_Ehdr header;
  if (!elf_header(image, header)) {
    return false;
  }
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const size_t at = header.e_phoff + i * header.e_phentsize;
    if (at + sizeof segment > image.size()) {
      return false;
    }
    std::memcpy(&segment, image.data() + at, sizeof segment);
    if (segment.p_type == PT_INTERP) {
      return false;
    }
  }
  return true;
}

// The ELF type of the program's file: ET_EXEC at a fixed address, ET_DYN position-independent.
int elf_type(const std::string& program) {
  Elf64_Ehdr header;
  return elf_header(read_file(program), header) ? header.e_type : ET_NONE;
}

TEST(Linking, TheProgramIsLinkedAsConfigured) {
  if (KALMIRO_SANITIZED) {
    GTEST_SKIP() << "the sanitizers' run-time needs a dynamic link in either configuration";
  }
  if (KALMIRO_STATIC_PROGRAM) {
    // KALMIRO_STATIC: no program interpreter, no library, at a fixed address.
    EXPECT_TRUE(statically_linked(KALMIRO_NATIVE_PROGRAM));
    EXPECT_EQ(elf_type(KALMIRO_NATIVE_PROGRAM), ET_EXEC);
  } else {
    // KALMIRO_STATIC=OFF: the system's loader and libraries, and a position-independent image.
    EXPECT_FALSE(statically_linked(KALMIRO_NATIVE_PROGRAM));
    EXPECT_EQ(elf_type(KALMIRO_NATIVE_PROGRAM), ET_DYN);
  }
}

// Opens the FIFO's reading end once the running program holds its writing end, which it opens
// waiting for a reader; -1 as soon as the program has ended without it, so that a program that
// fails at start-up fails the test at once rather than leaving it waiting in its open.
int open_reader_when_held(const std::string& fifo, const RunningProgram& running) {
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat wanted {};
  if (reader < 0 || fstat(reader, &wanted) != 0) {
    return -1;
  }
  const std::string process = "/proc/" + std::to_string(running.pid);
  constexpr int kPolls = 3000;  // of 10 ms
  for (int poll = 0; poll < kPolls; ++poll) {
    std::error_code gone;
    for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", gone)) {
      struct stat held {};
      if (stat(entry.path().c_str(), &held) == 0 && held.st_dev == wanted.st_dev &&
          held.st_ino == wanted.st_ino) {
        return reader;
      }
    }
    // A process that has ended is a zombie until its runner waits for it.
    const std::string status = read_file(process + "/stat");
    const size_t state = status.rfind(')');
    if (gone || state == std::string::npos || status.compare(state, 3, ") Z") == 0) {
      break;
    }
    usleep(10'000);
  }
  close(reader);
  return -1;
}

TEST(StandardDescriptors, WithoutDevNullTheRootDirectoryHoldsTheirPlace) {
  if (!running_as_root()) {
    GTEST_SKIP() << "a root directory without /dev/null needs chroot, which needs root";
  }
  if (!statically_linked(KALMIRO_NATIVE_PROGRAM)) {
    GTEST_SKIP() << "this build of the program needs libraries, which the bare root lacks";
  }
  const std::vector<int> closed_sets[] = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    // The root holds the program and a FIFO, in whose opening the program waits for a reader.
    TemporaryDirectory root;
    std::filesystem::copy_file(KALMIRO_NATIVE_PROGRAM, root.file("kalmiro"));
    ASSERT_EQ(mkfifo(root.file("fifo").c_str(), 0600), 0);
    RunSettings settings;
    settings.root = root.path;
    settings.program = "/kalmiro";
    settings.closed_descriptors = closed;
    RunningProgram running = start_kalmiro({"1", "fifo"}, "/", settings);
    const int reader = open_reader_when_held(root.file("fifo"), running);
    ASSERT_GE(reader, 0) << "the program ended before it opened the FIFO";
    // Started up and at the report's file: each closed descriptor holds the root directory.
    struct stat root_status {};
    ASSERT_EQ(stat(root.path.c_str(), &root_status), 0);
    for (const int descriptor : closed) {
      const std::string held =
          "/proc/" + std::to_string(running.pid) + "/fd/" + std::to_string(descriptor);
      struct stat held_status {};
      std::error_code unreadable;
      EXPECT_TRUE(stat(held.c_str(), &held_status) == 0 &&
                  held_status.st_dev == root_status.st_dev &&
                  held_status.st_ino == root_status.st_ino)
          << "descriptor " << descriptor << " holds "
          << std::filesystem::read_symlink(held, unreadable);
    }
    close(reader);  // its next write then finds the pipe closed
    EXPECT_EQ(finish_kalmiro(running).exit_code, 1);
  }
}

// The run failed with the message, and its error report names the module.
void expect_report_naming(const ProgramRun& run, const std::string& module,
                          const std::string& message) {
  EXPECT_EQ(run.exit_code, 1);
  // Compared as text, since the names hold characters that a regular expression reads.
  const std::string head = "Application Error\nException EInOutError in module " + module + " at ";
  const std::string tail = ".\n" + message + ".\n";
  const std::string& report = run.standard_error;
  EXPECT_TRUE(report.size() == head.size() + 8 + tail.size() && report.starts_with(head) &&
              report.ends_with(tail) && reported_address(report) >= 0)
      << report;
}

TEST(ModuleName, AnExecutableDeletedWhileItRunsKeepsItsName) {
  // A file may really be called like a deleted one.
  for (const std::string name : {"kalmiro", "kal (deleted)"}) {
    SCOPED_TRACE(name);
    // The program waits in opening a FIFO until a reader comes; meanwhile its file is deleted.
    TemporaryDirectory directory;
    const std::string program = directory.file(name);
    std::filesystem::copy_file(KALMIRO_NATIVE_PROGRAM, program);
    ASSERT_EQ(mkfifo(directory.file("fifo").c_str(), 0600), 0);
    RunSettings settings;
    settings.program = program;
    RunningProgram running = start_kalmiro({"1", "fifo"}, directory.path, settings);
    const int reader = open_reader_when_held(directory.file("fifo"), running);
    ASSERT_GE(reader, 0) << "the program ended before it opened the FIFO";
    ASSERT_EQ(unlink(program.c_str()), 0);
    close(reader);  // its next write then finds the pipe closed
    expect_report_naming(finish_kalmiro(running), name, "I/O error 109");
  }
}

TEST(ModuleName, TheFileNameShowsAsItIsWithAndWithoutProc) {
  struct Case {
    const char* file;
    bool hidden_proc;
    bool by_descriptor;  // started through fexecve
    const char* argument_zero;
    const char* shown;
  };
  const Case cases[] = {
      {"kal (deleted)", false, false, "kalmiro", "kal (deleted)"},
      {"kal (deleted) (deleted)", false, false, "kalmiro", "kal (deleted) (deleted)"},
      {"prime-maker", false, true, "kalmiro", "prime-maker"},
      // Without /proc: the name the program was started by, not argv[0].
      {"prime-maker", true, false, "kalmiro", "prime-maker"},
      {"kal (deleted)", true, false, "kalmiro", "kal (deleted)"},
      // The report cuts a name to 63 characters.
      {"a-program-file-whose-name-is-longer-than-the-report-shows-of-it-by-far", true, false,
       "kalmiro", "a-program-file-whose-name-is-longer-than-the-report-shows-of-it"},
      // Started from a descriptor the program has no name of its file: then argv[0]'s, and
      // without that the fixed name.
      {"prime-maker", true, true, "./started-as", "started-as"},
      {"prime-maker", true, true, "", "kalmiro"},
  };
  std::string why_not = "the sanitizers' run-time needs /proc itself";
  const bool proc_can_hide = !KALMIRO_SANITIZED && can_hide_proc(why_not);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << (c.hidden_proc ? ", /proc hidden" : "")
                                      << (c.by_descriptor ? ", by descriptor" : ""));
    if (c.hidden_proc && !proc_can_hide) {
      continue;
    }
    TemporaryDirectory directory;
    RunSettings settings;
    settings.program = directory.file(c.file);
    settings.hidden_proc = c.hidden_proc;
    settings.by_descriptor = c.by_descriptor;
    settings.argument_zero = c.argument_zero;
    std::filesystem::copy_file(KALMIRO_NATIVE_PROGRAM, settings.program);
    expect_report_naming(run_kalmiro({"1", "missing/r.txt"}, directory.path, settings), c.shown,
                         "Invalid filename");
  }
  if (!proc_can_hide) {
    GTEST_SKIP() << "the cases without /proc: " << why_not;
  }
}

// A chain of directories whose path is longer than the system shows, made and removed one
// level at a time, so that no call sees the whole path.
struct DeepDirectory {
  static constexpr size_t kPathLimit = 4095;  // the longest path readlink shows
  const std::string level = std::string(200, 'd');
  std::vector<int> levels;  // each level's directory descriptor, from the top down

  explicit DeepDirectory(const std::string& top) {
    levels.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t length = top.size(); length <= kPathLimit; length += 1 + level.size()) {
      if (mkdirat(levels.back(), level.c_str(), 0700) != 0) {
        break;
      }
      levels.push_back(openat(levels.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
  }
  ~DeepDirectory() {
    for (size_t i = levels.size() - 1; i > 0; --i) {
      close(levels[i]);
      unlinkat(levels[i - 1], level.c_str(), AT_REMOVEDIR);
    }
    close(levels[0]);
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;
  // The deepest level, as a name that the runner's child can enter.
  std::string bottom() const { return "/proc/self/fd/" + std::to_string(levels.back()); }
};

TEST(ModuleName, AnExecutableDeeperThanThePathLimitKeepsItsName) {
  if (KALMIRO_SANITIZED) {
    GTEST_SKIP() << "the sanitizers' run-time complains of the path it cannot read";
  }
  TemporaryDirectory directory;
  const std::string top = directory.file("top");
  ASSERT_EQ(mkdir(top.c_str(), 0700), 0);
  DeepDirectory deep(top);
  // The whole path, the test's own directory with it, is past the limit.
  ASSERT_GT(top.size() + (deep.levels.size() - 1) * (1 + deep.level.size()),
            DeepDirectory::kPathLimit);
  const std::string image = read_file(KALMIRO_NATIVE_PROGRAM);
  const int program =
      openat(deep.levels.back(), "deep-kalmiro", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  ASSERT_GE(program, 0);
  ASSERT_EQ(write(program, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  close(program);
  RunSettings settings;
  settings.program = "./deep-kalmiro";  // from the deepest level, where the run starts
  expect_report_naming(run_kalmiro({"1", "missing/r.txt"}, deep.bottom(), settings), "deep-kalmiro",
                       "Invalid filename");
  unlinkat(deep.levels.back(), "deep-kalmiro", 0);
}

}  // namespace
