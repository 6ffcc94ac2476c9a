// SPDX-License-Identifier: MIT
// The program's own code under calls that fail on purpose, through the seam
// (program_seam.hpp): heap requests refused, and opens, locks, fstats, writes and closes of the
// report's file that fail, take nothing, take part, or are interrupted by a signal; the look-ups
// of a name that crosses a link of /proc refused, openat2 missing, and links changed between
// them; and a run held in the middle of its report while another meets the file. Every failure
// ends with the right report and exit code 1, and leaves what is on disk as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "failure.hpp"
#include "failure_check.hpp"
#include "platform_posix.hpp"
#include "program_runner.hpp"
#include "program_seam.hpp"
#include "report_check.hpp"

namespace {

// An odd size, so that the pieces fall across the lines and the blocks.
constexpr size_t kShortWriteBytes = 37;

// ERROR_GEN_FAILURE, the code of every errno that the table does not hold (platform_posix.hpp).
constexpr uint32_t kAnyOtherErrnoCode = 31;

// The message that the error report shows for a file error code.
std::string shown_for(uint32_t code) {
  char message[64];
  failure_message(FailureKind::InOutError, code, message, sizeof message);
  return message;
}

TEST(OutOfMemory, AFailedHeapRequestEndsTheRunBeforeAnyFileIsTouched) {
  struct Case {
    Arguments arguments;
    size_t refused_from;  // bytes
  };
  const Case cases[] = {
      // The sieve arrays of block zero and of a block are 2 MiB each.
      {{"/test20", "r.txt"}, 1048576},
      {{"0", "r.txt"}, 1048576},
      {{"1", "r.txt"}, 1048576},
      {{"2047", "r.txt"}, 1048576},
      // The 16-bit sieve's own array is 128 KiB.
      {{"/test16", "r.txt"}, 131072},
      {{"1", "r.txt"}, 131072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << ::testing::PrintToString(c.arguments) << " " << c.refused_from);
    TemporaryDirectory directory;
    // A file of the report's name from before stays untouched: the report is created only
    // after the sieving.
    write_file(directory.file("r.txt"), "old contents");
    SeamPlan plan;
    plan.refuse_requests_of = c.refused_from;
    const ProgramRun run = run_in_seam(c.arguments, directory.path, plan).run;
    EXPECT_TRUE(ends_in_error_report(run, "EOutOfMemory", "Out of memory", seam_module_name()));
    EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    EXPECT_EQ(directory_entries(directory.path), Arguments{"r.txt"});
  }
}

TEST(FailingFiles, ADeviceErrorOrAWriteThatTakesNothingEndsTheRun) {
  enum class Fault { WriteEio, CloseEio, WriteZero };
  struct Case {
    Fault fault;
    Arguments arguments;
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {Fault::WriteEio, {"1", "r.txt"}, "r.txt", "I/O error 1117"},
      {Fault::WriteEio, {"?"}, "kalmiro.txt", "I/O error 1117"},
      {Fault::CloseEio, {"/test16", "r.txt"}, "r.txt", "I/O error 1117"},
      {Fault::CloseEio, {"?"}, "kalmiro.txt", "I/O error 1117"},
      // A file system that accepts no bytes and reports no error must not make it spin.
      {Fault::WriteZero, {"2047", "r.txt"}, "r.txt", "I/O error 29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.fault) << " " << ::testing::PrintToString(c.arguments));
    TemporaryDirectory directory;
    SeamPlan plan;
    plan.file = c.file;
    plan.write_errno = c.fault == Fault::WriteEio ? EIO : 0;
    plan.close_errno = c.fault == Fault::CloseEio ? EIO : 0;
    plan.writes_take_nothing = c.fault == Fault::WriteZero;
    EXPECT_TRUE(ends_in_error_report(run_in_seam(c.arguments, directory.path, plan).run,
                                     "EInOutError", c.message, seam_module_name()));
    EXPECT_EQ(directory_entries(directory.path), Arguments{c.file});
  }
}

TEST(FailingFiles, AWriteThatTakesPartOfAChunkGoesOnWhereItStopped) {
  struct Case {
    Arguments arguments;
    const char* file;
  };
  const Case cases[] = {{{"1", "r.txt"}, "r.txt"}, {{"?"}, "kalmiro.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TemporaryDirectory normal;
    ASSERT_EQ(run_in_seam(c.arguments, normal.path).run.exit_code, 0);
    TemporaryDirectory cut;
    SeamPlan plan;
    plan.file = c.file;
    plan.write_at_most = kShortWriteBytes;
    const ProgramRun run = run_in_seam(c.arguments, cut.path, plan).run;
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(masked_time(read_file(cut.file(c.file))),
              masked_time(read_file(normal.file(c.file))));
  }
}

// Where the file system keeps no locks, the file is written unlocked; a lock held elsewhere
// is a sharing violation.
TEST(FailingFiles, AFileSystemWithoutLocksIsWrittenUnlocked) {
  TemporaryDirectory normal;
  ASSERT_EQ(run_in_seam({"/test16", "r.txt"}, normal.path).run.exit_code, 0);
  for (const int error : {ENOLCK, EINVAL, EOPNOTSUPP, EAGAIN}) {
    SCOPED_TRACE(strerrorname_np(error));
    TemporaryDirectory directory;
    write_file(directory.file("r.txt"), "old contents");
    SeamPlan plan;
    plan.file = "r.txt";
    plan.lock_errno = error;
    const ProgramRun run = run_in_seam({"/test16", "r.txt"}, directory.path, plan).run;
    if (error == EAGAIN) {
      EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 32", seam_module_name()));
      EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.standard_error;
      EXPECT_EQ(masked_time(read_file(directory.file("r.txt"))),
                masked_time(read_file(normal.file("r.txt"))));
    }
  }
}

// The man page's errno table (DIAGNOSTICS, "Errors of the system on Linux"), the promise, as
// its rows say it: the errno and the code the report shows for it.
constexpr ErrnoCode kDocumentedErrnoCodes[] = {
    {ENOENT, 3},       {ENOTDIR, 3},       {EMFILE, 4},      {ENFILE, 4},
    {EACCES, 5},       {EPERM, 5},         {EROFS, 5},       {EISDIR, 5},
    {ETXTBSY, 5},      {EBADF, 6},         {ENOMEM, 8},      {ENOBUFS, 8},
    {ENOMEDIUM, 21},   {EMEDIUMTYPE, 21},  {EBUSY, 32},      {EAGAIN, 33},
    {EOPNOTSUPP, 50},  {ENXIO, 55},        {ENODEV, 55},     {ENETDOWN, 59},
    {ENETUNREACH, 59}, {ENETRESET, 59},    {EHOSTDOWN, 59},  {EHOSTUNREACH, 59},
    {ETIMEDOUT, 59},   {ECONNREFUSED, 59}, {ECONNRESET, 64}, {ECONNABORTED, 64},
    {ENOTCONN, 64},    {ESHUTDOWN, 64},    {EINVAL, 87},     {EDESTADDRREQ, 87},
    {EPIPE, 109},      {ENOSPC, 112},      {EDQUOT, 112},    {ENAMETOOLONG, 206},
    {EFBIG, 223},      {EOVERFLOW, 223},   {EFAULT, 998},    {ESTALE, 1006},
    {EIO, 1117},       {EREMOTEIO, 1117},  {ELOOP, 1921},
};

// Each errno of the program's table (the one source, which the documents print and
// manpage.ErrnoTablesAgreeWithTheSources checks them against), and two that it does not hold,
// through the whole program: an open and a first write failing with it end in its code. The
// rows are the man page's too: one dropped from the program's table is still tried, with the
// code the page promises.
TEST(FailingFiles, EveryErrnoOfTheTableGivesItsCodeInAnOpenAndInAWrite) {
  std::vector<ErrnoCode> rows(posix_errno_table().begin(), posix_errno_table().end());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.size(), std::size(kDocumentedErrnoCodes))
      << "the program's errno table and the man page's hold different numbers of rows";
  for (const ErrnoCode& documented : kDocumentedErrnoCodes) {
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const ErrnoCode& r) { return r.error == documented.error; });
    if (row == rows.end()) {
      ADD_FAILURE() << strerrorname_np(documented.error) << ", a row of the man page, is not in "
                    << "the program's errno table";
      rows.push_back(documented);
    } else {
      EXPECT_EQ(row->code, documented.code) << strerrorname_np(documented.error);
    }
  }
  // One that Linux defines and one that no system does. EINTR, which the table does not hold
  // either, is retried by design, and would make the run retry for ever.
  for (const int other : {ENOEXEC, 4000}) {
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(),
                             [other](const ErrnoCode& row) { return row.error == other; }))
        << other << " is in the table";
    rows.push_back({other, kAnyOtherErrnoCode});
  }
  for (const ErrnoCode& row : rows) {
    const char* name = strerrorname_np(row.error);
    SCOPED_TRACE(::testing::Message() << (name != nullptr ? name : "errno") << " " << row.error
                                      << ", code " << row.code);
    const std::string shown = shown_for(row.code);
    // The open fails: nothing is made, and the old file of the name stays as it was.
    TemporaryDirectory directory;
    write_file(directory.file("r.txt"), "old contents");
    SeamPlan failing_open;
    failing_open.file = "r.txt";
    failing_open.open_errno = row.error;
    EXPECT_TRUE(
        ends_in_error_report(run_in_seam({"/test16", "r.txt"}, directory.path, failing_open).run,
                             "EInOutError", shown, seam_module_name()));
    EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
    EXPECT_EQ(directory_entries(directory.path), Arguments{"r.txt"});
    // The first write fails: the file was made and holds nothing.
    TemporaryDirectory written;
    SeamPlan failing_write;
    failing_write.file = "r.txt";
    failing_write.write_errno = row.error;
    EXPECT_TRUE(
        ends_in_error_report(run_in_seam({"/test16", "r.txt"}, written.path, failing_write).run,
                             "EInOutError", shown, seam_module_name()));
    EXPECT_EQ(read_file(written.file("r.txt")), "");
  }
}

// An fstat that fails after the open ends the run: it says whether the file is a regular one,
// which is locked and emptied; a run that went on would write the file unlocked, over its old
// contents.
TEST(FailingFiles, AnFstatThatFailsAfterTheOpenEndsTheRunWithTheFileUntouched) {
  TemporaryDirectory directory;
  write_file(directory.file("r.txt"), "old contents");
  SeamPlan plan;
  plan.file = "r.txt";
  plan.fstat_errno = EIO;
  EXPECT_TRUE(ends_in_error_report(run_in_seam({"/test16", "r.txt"}, directory.path, plan).run,
                                   "EInOutError", "I/O error 1117", seam_module_name()));
  EXPECT_EQ(read_file(directory.file("r.txt")), "old contents");
}

// A signal that interrupts a write before it took a byte (EINTR) is no failure: the write is
// made again, in the report's file as in the error report on standard error.
TEST(FailingFiles, AWriteThatASignalInterruptsIsMadeAgain) {
  TemporaryDirectory normal;
  ASSERT_EQ(run_in_seam({"/test16", "r.txt"}, normal.path).run.exit_code, 0);
  const std::string whole = masked_time(read_file(normal.file("r.txt")));
  const long writes = static_cast<long>((whole.size() + kChunkSize - 1) / kChunkSize);
  for (const long interrupted : {1L, 2L, writes}) {
    SCOPED_TRACE(::testing::Message() << "write " << interrupted << " of " << writes);
    TemporaryDirectory directory;
    SeamPlan plan;
    plan.file = "r.txt";
    plan.interrupted_write = interrupted;
    const ProgramRun run = run_in_seam({"/test16", "r.txt"}, directory.path, plan).run;
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(masked_time(read_file(directory.file("r.txt"))), whole);
  }
  // The error report goes out in four writes: its title, a newline, its text and a newline.
  for (const long interrupted : {1L, 2L, 3L, 4L}) {
    SCOPED_TRACE(::testing::Message() << "write " << interrupted << " of the error report");
    TemporaryDirectory directory;
    SeamPlan plan;
    plan.interrupted_error_write = interrupted;
    EXPECT_TRUE(
        ends_in_error_report(run_in_seam({"/test16", "missing/r.txt"}, directory.path, plan).run,
                             "EInOutError", "Invalid filename", seam_module_name()));
  }
}

// A descriptor of the test's that the program's code in the seam's child holds, on held.txt,
// which holds "precious"; "L" is a link to it through /dev/fd/N, as a user's link to /dev/stdout.
struct HeldDescriptor {
  int descriptor = -1;
  std::string name;  // /dev/fd/N
  explicit HeldDescriptor(const TemporaryDirectory& directory) {
    write_file(directory.file("held.txt"), "precious");
    descriptor = open(directory.file("held.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    // Without close-on-exec, as a descriptor that the program was given.
    EXPECT_EQ(fcntl(descriptor, F_SETFD, 0), 0);
    name = "/dev/fd/" + std::to_string(descriptor);
    EXPECT_EQ(symlink(name.c_str(), directory.file("L").c_str()), 0);
  }
  ~HeldDescriptor() { close(descriptor); }
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
};

// Points the link at another target in one step, as a rename does.
void relink(const TemporaryDirectory& directory, const std::string& target) {
  const std::string spare = directory.file("L.new");
  ASSERT_EQ(symlink(target.c_str(), spare.c_str()), 0);
  ASSERT_EQ(rename(spare.c_str(), directory.file("L").c_str()), 0);
}

// The report whole after what the file held: every prime of /test16, checked by the oracle.
void expect_report_after(const std::string& text, const std::string& head) {
  ASSERT_EQ(text.substr(0, head.size()), head);
  Report report;
  ASSERT_TRUE(parse_report(text.substr(head.size()), report)) << text.substr(0, 200);
  EXPECT_TRUE(lists_exactly_the_primes(report, 3, 65535));
}

// Where openat2 is missing (before Linux 5.6) or a filter refuses it (ENOSYS, EPERM), and where
// /proc/self/fd cannot be listed either, the look and the probe still tell a descriptor's link
// from a file's name: plain names are files, and nothing that a descriptor holds is emptied.
TEST(FailingNames, WithoutOpenat2TheLookStillTellsADescriptorFromAFile) {
  enum class Outcome { kReplaced, kAppended };
  struct Case {
    std::string name;
    std::string file;  // where the report goes
    Outcome outcome;
  };
  const Case cases[] = {
      {"r.txt", "r.txt", Outcome::kReplaced},
      {"new.txt", "new.txt", Outcome::kReplaced},
      {"held.txt", "held.txt", Outcome::kReplaced},  // a file's name, held or not
      {"/proc/self/cwd/held.txt", "held.txt", Outcome::kReplaced},
      {"L", "held.txt", Outcome::kAppended},
      {"./L", "held.txt", Outcome::kAppended},
  };
  for (const int missing : {ENOSYS, EPERM, 0}) {
    for (const int listing : {0, EACCES}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ", openat2 " << strerrorname_np(missing)
                                          << ", listing " << strerrorname_np(listing));
        TemporaryDirectory directory;
        const HeldDescriptor held(directory);
        write_file(directory.file("r.txt"), "old contents");
        SeamPlan plan;
        plan.file = c.name;
        plan.openat2_errno = missing;
        plan.listing_errno = listing;
        const ProgramRun run = run_in_seam({"/test16", c.name}, directory.path, plan).run;
        ASSERT_EQ(run.exit_code, 0) << run.standard_error;
        expect_report_after(read_file(directory.file(c.file)),
                            c.outcome == Outcome::kAppended ? "precious" : "");
      }
    }
  }
}

// A refused look-up (a filter returning EPERM, a directory that may not be searched) leaves the
// program unable to tell: the run ends with that errno, and nothing is emptied. A plain file's
// name, which no descriptor holds, is still a file's.
TEST(FailingNames, ARefusedLookUpIsReportedAndEmptiesNothing) {
  struct Case {
    std::string name;
    int openat2_errno;
    int lookup_errno;
    long lookup_number;   // 1 the look, 2 the probe of a descriptor; 0 every one
    const char* message;  // "" for a run that writes the file
  };
  const Case cases[] = {
      {"L", 0, EACCES, 1, "File access denied"},
      {"L", 0, EPERM, 2, "File access denied"},
      {"L", 0, EIO, 0, "I/O error 1117"},
      {"L", ENOSYS, EACCES, 0, "File access denied"},
      {"held.txt", ENOSYS, EPERM, 0, "File access denied"},
      {"held.txt", ENOSYS, EPERM, 2, "File access denied"},
      {"r.txt", ENOSYS, EPERM, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.name << ", openat2 " << strerrorname_np(c.openat2_errno) << ", look-up "
                 << c.lookup_number << " " << strerrorname_np(c.lookup_errno));
    TemporaryDirectory directory;
    const HeldDescriptor held(directory);
    SeamPlan plan;
    plan.file = c.name;
    plan.openat2_errno = c.openat2_errno;
    plan.lookup_errno = c.lookup_errno;
    plan.lookup_number = c.lookup_number;
    const ProgramRun run = run_in_seam({"/test16", c.name}, directory.path, plan).run;
    if (*c.message == '\0') {
      ASSERT_EQ(run.exit_code, 0) << run.standard_error;
      expect_report_after(read_file(directory.file(c.name)), "");
    } else {
      EXPECT_TRUE(ends_in_error_report(run, "EInOutError", c.message, seam_module_name()));
    }
    EXPECT_EQ(read_file(directory.file("held.txt")), "precious");
  }
}

// The link changes between the calls, where the test holds the run: what was looked up is not
// what the open reaches. The run is refused with ELOOP's code (the name crossed a link of /proc
// when openat2 looked), and the file that the descriptor holds keeps its bytes.
TEST(FailingNames, ALinkChangedBetweenTheLooksIsRefusedAndEmptiesNothing) {
  struct Change {
    long at_lookup;   // the run is held before this look-up, or
    long at_opening;  // this open of the name (1: openat2), and the link then points at
    const char* target;
  };
  struct Case {
    const char* what;
    std::vector<Change> changes;
  };
  const std::string descriptor = "<descriptor>";
  const Case cases[] = {
      {"the look finds no file, the open reaches the descriptor's",
       {{1, 0, "missing.txt"}, {0, 2, "<descriptor>"}}},
      {"the look finds another file, the open reaches the descriptor's",
       {{1, 0, "other.txt"}, {0, 2, "<descriptor>"}}},
      {"the probe finds another file", {{2, 0, "other.txt"}}},
      {"the probe finds nothing", {{2, 0, "missing.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory;
    const HeldDescriptor held(directory);
    write_file(directory.file("other.txt"), "other");
    SeamPlan plan;
    plan.file = "L";
    plan.hold_at_lookup = c.changes[0].at_lookup;
    plan.hold_at_opening = c.changes.size() > 1 ? c.changes[1].at_opening : 0;
    SeamChild child = start_in_seam({"/test16", "L"}, directory.path, plan);
    for (const Change& change : c.changes) {
      ASSERT_TRUE(wait_until_held(child));
      relink(directory, change.target == descriptor ? held.name : change.target);
      release_once(child);
    }
    const ProgramRun run = finish_in_seam(child).run;
    if (c.changes.back().target == std::string("missing.txt")) {
      EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "Invalid filename", seam_module_name()));
    } else {
      EXPECT_TRUE(ends_in_error_report(run, "EInOutError", "I/O error 1921", seam_module_name()));
    }
    EXPECT_EQ(read_file(directory.file("held.txt")), "precious");
    EXPECT_EQ(read_file(directory.file("other.txt")), "other");
  }
}

// A descriptor's flags that cannot be read: EBADF is a descriptor that is not open, as /proc
// finds no entry for it; any other refusal is reported as it is.
TEST(FailingNames, ARefusedLookAtADescriptorsFlagsReportsItsOwnErrno) {
  struct Case {
    int error;
    const char* message;
  };
  const Case cases[] = {
      {EBADF, "Invalid filename"}, {EPERM, "File access denied"}, {EIO, "I/O error 1117"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strerrorname_np(c.error));
    TemporaryDirectory directory;
    SeamPlan plan;
    plan.getfd_errno = c.error;
    EXPECT_TRUE(
        ends_in_error_report(run_in_seam({"/test16", "/dev/stdout"}, directory.path, plan).run,
                             "EInOutError", c.message, seam_module_name()));
  }
}

TEST(SharedOutput, ARunMeetingAFileBeingWrittenIsRefusedAndTheFileStaysTheWriters) {
  struct Case {
    Arguments writer;
    std::string file;
    Arguments other;
  };
  const Case cases[] = {
      {{"1", "r.txt"}, "r.txt", {"2", "r.txt"}},
      {{"1", "kalmiro.txt"}, "kalmiro.txt", {"?"}},
      {{"?"}, "kalmiro.txt", {"/test16", "kalmiro.txt"}},
      {{"2047"}, "kalmiro.log", {"/test20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.writer) + " then " + ::testing::PrintToString(c.other));
    TemporaryDirectory directory;
    SeamPlan held;
    held.file = c.file;
    held.hold_at_write = 2;
    SeamChild writer = start_in_seam(c.writer, directory.path, held);
    ASSERT_TRUE(wait_until_held(writer)) << "the writer never reached its second write";
    const std::string first_chunk = read_file(directory.file(c.file));
    EXPECT_EQ(first_chunk.size(), kChunkSize);

    const ProgramRun refused = run_program(c.other, directory.path);
    EXPECT_TRUE(ends_in_error_report(refused, "EInOutError", "I/O error 32"));
    EXPECT_EQ(read_file(directory.file(c.file)), first_chunk);

    const ProgramRun finished = finish_in_seam(writer).run;
    EXPECT_EQ(finished.exit_code, 0) << finished.standard_error;
    if (c.writer[0] != "?") {
      Report report;
      EXPECT_TRUE(parse_report(read_file(directory.file(c.file)), report));
    }
  }
}

}  // namespace
