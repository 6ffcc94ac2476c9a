// SPDX-License-Identifier: MIT
// The helper of harness_test.cpp: starts the program on a FIFO that nobody opens, so that it
// blocks, says where in the file that KALMIRO_HELPER_REPORT names, and waits to be killed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_runner.hpp"

namespace {

TEST(BlockedHelper, StartsTheProgramOnAFifoAndWaits) {
  const char* report = std::getenv("KALMIRO_HELPER_REPORT");
  ASSERT_NE(report, nullptr);
  TemporaryDirectory directory;
  ASSERT_EQ(mkfifo(directory.file("fifo").c_str(), 0600), 0);
  RunSettings native;
  native.native = true;
  const RunningProgram running = start_program({"1", "fifo"}, directory.path, native);
  // The helper's process, the program's and the directory, in a file that appears whole.
  const std::string part = std::string(report) + ".part";
  write_file(part, std::to_string(getpid()) + " " + std::to_string(running.pid) + " " +
                       directory.path + "\n");
  ASSERT_EQ(std::rename(part.c_str(), report), 0);
  while (true) {
    pause();
  }
}

}  // namespace
