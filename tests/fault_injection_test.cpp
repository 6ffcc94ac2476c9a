// SPDX-License-Identifier: MIT
// The program under a misbehaving system: a file that cannot grow, a heap that runs dry, and
// names and directories it may not write, as the real process meets them: real limits, real
// signals, real descriptors and file systems. Every failure must end with the right report and
// exit code 1, claim nothing it did not write, and leave what is on disk as it was. The calls
// that the tests make fail on purpose are in failing_calls_test.cpp, through the seam.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "elf_image.hpp"
#include "failure_check.hpp"
#include "program_runner.hpp"
#include "report_check.hpp"

namespace {

// Whether the child has ended; it is left to finish_program to wait for.
bool has_ended(pid_t child) {
  siginfo_t ended{};
  return waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         ended.si_pid == child;
}

// Opens the FIFO for reading once the running program writes into it, and returns the reading
// end. The report is larger than a pipe holds, so the program then waits in a write until the
// end is read or closed. The open does not block, so a program that fails before it opens the
// report ends the wait at once, not at ctest's timeout: that failure, with the program's exit
// code and error report, and -1; also -1 for a program that writes nothing before its run's
// deadline, which the caller's return then kills.
int read_end_once_written(const std::string& fifo, RunningProgram& running) {
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) {
    ADD_FAILURE() << "cannot open the FIFO: " << std::strerror(errno);
    return -1;
  }
  const auto deadline = running.started + running.deadline.limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd written{reader, POLLIN, 0};
    if (poll(&written, 1, 10) > 0 && (written.revents & POLLIN) != 0) {
      return reader;
    }
    if (has_ended(running.pid)) {
      close(reader);
      const ProgramRun run = finish_program(running);
      ADD_FAILURE() << "the program ended before it wrote into the FIFO; exit code "
                    << run.exit_code << ": " << run.standard_error;
      return -1;
    }
  }
  close(reader);
  ADD_FAILURE() << "the program wrote nothing into the FIFO within " << describe(running.deadline);
  return -1;
}

TEST(DiskFull, TheFileKeepsExactlyWhatTheSystemAccepted) {
  // A real process: the kernel's file size limit, which cuts a write at its byte, is the point.
  constexpr long kChunk = kChunkSize;
  struct Case {
    Arguments arguments;
    std::string file;
    long limit;
  };
  const Case cases[] = {
      // On a chunk boundary: whole chunks only; in the report's list and in the help text.
      {{"/test16", "r.txt"}, "r.txt", 64 * kChunk},
      {{"?"}, "kalmiro.txt", 8 * kChunk},
      // Off a boundary: the whole chunks and the part of the next one a short write took.
      {{"/test16", "r.txt"}, "r.txt", 300 * kChunk + 1},
      {{"?"}, "kalmiro.txt", 8 * kChunk + 100},
      // Before the first chunk is complete, and at the very first byte.
      {{"/test16", "r.txt"}, "r.txt", 50},
      {{"/test16", "r.txt"}, "r.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.arguments) << " " << c.limit);
    TemporaryDirectory normal;
    ASSERT_EQ(run_program(c.arguments, normal.path).exit_code, 0);
    const std::string complete = read_file(normal.file(c.file));
    ASSERT_GT(complete.size(), static_cast<size_t>(c.limit));

    TemporaryDirectory limited;
    RunSettings settings;
    settings.file_size_limit = c.limit;
    const ProgramRun run = run_program(c.arguments, limited.path, settings);
    EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 223"));
    const std::string partial = read_file(limited.file(c.file));
    EXPECT_EQ(partial.size(), static_cast<size_t>(c.limit));
    EXPECT_EQ(masked_time(partial), masked_time(complete.substr(0, partial.size())));
    // A failed report writes no help file either.
    EXPECT_EQ(directory_entries(limited.path), Arguments{c.file});
  }
}

// The README's script checks, as typed (tests/readme_check.sh scripts): under a file size
// limit that cuts every report, they name each failed block and each report cut short, and
// the first-line check names a word that is no range; the man page shows the same commands.
TEST(DiskFull, TheReadmesScriptChecksNameTheFailedBlocksAndTheCutReports) {
  if (find_in_path("mandoc").empty() || find_in_path("prlimit").empty()) {
    GTEST_SKIP() << "the check reads the man page with mandoc and limits the runs with prlimit";
  }
  const std::filesystem::path sources =
      std::filesystem::path(KALMIRO_REPORT_HEADER).parent_path().parent_path();
  TemporaryDirectory directory;
  RunSettings shell;
  shell.program = find_in_path("bash");
  shell.argument_zero = "bash";
  const char* path = std::getenv("PATH");
  shell.environment = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin")};
  // Twelve runs of the program and mandoc's rendering of the page, about a second: more than
  // one run's time.
  shell.deadline = std::chrono::seconds(20);
  const ProgramRun run =
      run_program({(sources / "tests" / "readme_check.sh").string(), "scripts",
                   (sources / "README.md").string(), (sources / "doc" / "kalmiro.1").string(),
                   KALMIRO_NATIVE_PROGRAM},
                  directory.path, shell);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
}

TEST(OutOfMemory, TheShippedProgramEndsItsRunWhenTheAddressSpaceRunsOut) {
  // A real process: the shipped program under a real address-space limit is the point.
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
    if (run_program({"?"}, directory.path, settings).exit_code == 0) {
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
    EXPECT_TRUE(ends_in_error_report(run_program(c.arguments, directory.path, tight),
                                     "EOutOfMemory", "Out of memory"));
    EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    EXPECT_EQ(directory_entries(directory.path), Arguments{"r.txt"});
    // With room for the tables the same run succeeds: the limit is what ended it.
    RunSettings roomy;
    roomy.address_space_limit = start_up + 16 * 1024 * 1024;
    const ProgramRun run = run_program(c.arguments, directory.path, roomy);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    Report report;
    EXPECT_TRUE(parse_report(read_file(directory.file("r.txt")), report));
    EXPECT_EQ(report.count, c.count);
  }
}

TEST(SmallStack, EveryRunPassesOnTheSmallestStackMeasured) {
  // A real process: the stack limit, with the kernel's and the loader's share of it, is the point.
  if (KALMIRO_SANITIZED) {
    GTEST_SKIP() << "the sanitizers' run-time needs a stack far larger than the program's";
  }
  // doc/development.md says how it was measured. The deepest run takes about 6 KiB with its
  // arguments and an environment of LC_ALL=C alone, and the kernel starts the stack pointer up
  // to 8 KiB into the stack, at random: a run passes or fails by where its stack lands, so
  // each one is made many times. A larger environment takes stack of its own: the runner's
  // is left out. The shipped program and the dynamically linked one, whose loader takes
  // stack of its own, both pass.
  constexpr long kSmallestStack = 16 * 1024;
  constexpr int kRounds = 24;
  RunSettings shipped;
  shipped.stack_limit = kSmallestStack;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = std::string(*entry).substr(0, std::strcspn(*entry, "="));
    if (name != "LC_ALL") {
      shipped.unset.push_back(name);
    }
  }
  RunSettings dynamic = shipped;
  dynamic.dynamic_twin = true;
  struct Case {
    Arguments arguments;
    std::string file;  // "" for a run that must fail
  };
  const Case cases[] = {
      {{}, "kalmiro.txt"},
      {{"/?"}, "kalmiro.txt"},
      {{"/test16", "r.txt"}, "r.txt"},
      {{"/test20", "r.txt"}, "r.txt"},
      {{"0", "r.txt"}, "r.txt"},
      {{"1", "r.txt"}, "r.txt"},
      {{"2047", "r.txt"}, "r.txt"},
      {{"1", "missing/r.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string expected;
    if (!c.file.empty()) {
      TemporaryDirectory directory;
      ASSERT_EQ(run_program(c.arguments, directory.path).exit_code, 0);
      expected = masked_time(read_file(directory.file(c.file)));
    }
    for (const RunSettings* small : {&shipped, &dynamic}) {
      SCOPED_TRACE(small->dynamic_twin ? "dynamically linked" : "as shipped");
      for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        TemporaryDirectory directory;
        const ProgramRun run = run_program(c.arguments, directory.path, *small);
        if (c.file.empty()) {
          ASSERT_TRUE(ends_in_error_report(run, "EInOutError", "Invalid filename"));
          EXPECT_EQ(directory_entries(directory.path), Arguments{});
        } else {
          ASSERT_EQ(run.exit_code, 0) << run.standard_error;
          ASSERT_EQ(masked_time(read_file(directory.file(c.file))), expected);
        }
      }
    }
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
    EXPECT_TRUE(ends_in_error_report(run_program({"/test16", c.name}, directory.path, as_nobody),
                                     "EInOutError", c.message));
  }
}

TEST(Signals, AClosedPipeOrAFileSizeLimitIsAnErrorReportNotADeath) {
  // The reader of the report goes away after ten bytes, as with "kalmiro 1 /dev/stdout | head".
  TemporaryDirectory directory;
  RunningProgram running = start_program({"1", "/dev/stdout"}, directory.path);
  char first[10];
  size_t got = 0;
  while (got < sizeof first) {
    // Waits no longer than the run may take, so that a program that hangs before its report
    // fails the test in seconds.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        running.started + running.deadline.limit - std::chrono::steady_clock::now());
    pollfd output{running.standard_output, POLLIN, 0};
    ASSERT_GT(poll(&output, 1, static_cast<int>(std::max<long long>(left.count(), 0))), 0)
        << "the program wrote " << got << " bytes within " << describe(running.deadline);
    const ssize_t n = read(running.standard_output, first + got, sizeof first - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  close(running.standard_output);
  running.standard_output = -1;
  EXPECT_TRUE(ends_in_error_report(finish_program(running), "EInOutError", "I/O error 109"));

  // An error report that finds its own pipe closed still ends the run with exit code 1.
  RunSettings broken;
  broken.broken_standard_error = true;
  EXPECT_EQ(run_program({"1", "missing/r.txt"}, directory.path, broken).exit_code, 1);

  // The runner leaves SIGXFSZ at its default action, which would kill the program.
  RunSettings limited;
  limited.file_size_limit = 1000;
  EXPECT_TRUE(ends_in_error_report(run_program({"1", "r.txt"}, directory.path, limited),
                                   "EInOutError", "I/O error 223"));
}

TEST(StandardDescriptors, ClosedOnesAreNeverTakenByTheReport) {
  constexpr long kLimit = 3 * kChunkSize;
  TemporaryDirectory normal;
  ASSERT_EQ(run_program({"1", "r.txt"}, normal.path).exit_code, 0);
  const std::string complete = read_file(normal.file("r.txt"));
  const std::vector<int> closed_sets[] = {{0}, {1}, {2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    TemporaryDirectory directory;
    RunSettings settings;
    settings.closed_descriptors = closed;
    settings.file_size_limit = kLimit;
    // Past the limit the run fails, and its error report must go anywhere but the report.
    const ProgramRun run = run_program({"1", "r.txt"}, directory.path, settings);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(masked_time(read_file(directory.file("r.txt"))),
              masked_time(complete.substr(0, kLimit)));
  }
}

// The program's file has no program interpreter: it runs where no library is.
bool statically_linked(const std::string& program) {
  ElfImage elf;
  return read_elf_image(read_file(program), elf) &&
         std::none_of(elf.segments.begin(), elf.segments.end(),
                      [](const Elf64_Phdr& segment) { return segment.p_type == PT_INTERP; });
}

// The ELF type of the program's file: ET_EXEC at a fixed address, ET_DYN position-independent.
int elf_type(const std::string& program) {
  ElfImage elf;
  return read_elf_image(read_file(program), elf) ? elf.header.e_type : ET_NONE;
}

TEST(Linking, TheProgramIsLinkedAsConfigured) {
  // A real process: the built program's file, static or dynamic, is the point.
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

TEST(StandardDescriptors, WithoutDevNullTheRootDirectoryHoldsTheirPlace) {
  // A real process: a root directory without /dev/null (chroot), which the program starts in.
  if (!running_as_root()) {
    GTEST_SKIP() << "a root directory without /dev/null needs chroot, which needs root";
  }
  if (!statically_linked(KALMIRO_NATIVE_PROGRAM)) {
    GTEST_SKIP() << "this build of the program needs libraries, which the bare root lacks";
  }
  const std::vector<int> closed_sets[] = {{0}, {1}, {2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    // The root holds the program and a FIFO, where the program waits to write its report.
    TemporaryDirectory root;
    std::filesystem::copy_file(KALMIRO_NATIVE_PROGRAM, root.file("kalmiro"));
    ASSERT_EQ(mkfifo(root.file("fifo").c_str(), 0600), 0);
    RunSettings settings;
    settings.root = root.path;
    settings.program = "/kalmiro";
    settings.closed_descriptors = closed;
    RunningProgram running = start_program({"1", "fifo"}, "/", settings);
    const int reader = read_end_once_written(root.file("fifo"), running);
    ASSERT_GE(reader, 0);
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
    EXPECT_EQ(finish_program(running).exit_code, 1);
  }
}

TEST(ModuleName, AnExecutableDeletedWhileItRunsKeepsItsName) {
  // A file may really be called like a deleted one.
  for (const std::string name : {"kalmiro", "kal (deleted)"}) {
    SCOPED_TRACE(name);
    // The program waits to write its report into a FIFO; meanwhile its file is deleted.
    TemporaryDirectory directory;
    const std::string program = directory.file(name);
    std::filesystem::copy_file(KALMIRO_NATIVE_PROGRAM, program);
    ASSERT_EQ(mkfifo(directory.file("fifo").c_str(), 0600), 0);
    RunSettings settings;
    settings.program = program;
    RunningProgram running = start_program({"1", "fifo"}, directory.path, settings);
    const int reader = read_end_once_written(directory.file("fifo"), running);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(unlink(program.c_str()), 0);
    close(reader);  // its next write then finds the pipe closed
    EXPECT_TRUE(
        ends_in_error_report(finish_program(running), "EInOutError", "I/O error 109", name));
  }
}

TEST(ModuleName, TheFileNameShowsAsItIsWithAndWithoutProc) {
  // A real process: the executable's own path, with /proc and without it, is the point.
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
    EXPECT_TRUE(ends_in_error_report(run_program({"1", "missing/r.txt"}, directory.path, settings),
                                     "EInOutError", "Invalid filename", c.shown));
  }
  if (!proc_can_hide) {
    GTEST_SKIP() << "the cases without /proc: " << why_not;
  }
}

// A chain of directories whose path is longer than the system shows, made and removed one
// level at a time, so that no call sees the whole path. Each level's name is as long as a name
// may be, so that the fewest levels pass the limit.
struct DeepDirectory {
  static constexpr size_t kPathLimit = 4095;  // the longest path readlink shows
  const std::string level = std::string(NAME_MAX, 'd');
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
  // A real process: an executable's path longer than the kernel can show is the point.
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
  EXPECT_TRUE(ends_in_error_report(run_program({"1", "missing/r.txt"}, deep.bottom(), settings),
                                   "EInOutError", "Invalid filename", "deep-kalmiro"));
  unlinkat(deep.levels.back(), "deep-kalmiro", 0);
}

}  // namespace
