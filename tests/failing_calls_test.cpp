// SPDX-License-Identifier: MIT
// The program's own code under calls that fail on purpose, through the seam
// (program_seam.hpp): heap requests refused, and opens, locks, fstats, writes and closes of the
// report's file that fail, take nothing, take part, or are interrupted by a signal; and a run
// held in the middle of its report while another meets the file. Every failure ends with the
// right report and exit code 1, and leaves what is on disk as it was.
#include <gtest/gtest.h>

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
