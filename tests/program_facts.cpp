// SPDX-License-Identifier: MIT
// Prints what the man page must agree with, read from the program's own tables: the first
// argument's words, the last block, the file names, every file error code that the POSIX
// layer can report and those a Windows user meets, each with the message the error report
// shows for it; and the rows of the errno table, each a code with the errno names that give it.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "command_line.hpp"
#include "failure.hpp"
#include "help.hpp"
#include "platform.hpp"
#include "platform_posix.hpp"
#include "sieve.hpp"

namespace {

// Far above every errno that Linux defines.
constexpr int kLargestErrno = 4095;

// The file error codes that a Windows user meets, as GetLastError gives them and the Windows
// tests see them: no such device or drive, no such folder, access denied, a file in use, a
// full disk, a character that no name holds, a name too long; and the program's own code for
// a command line that the ANSI code page cannot hold.
constexpr uint32_t kWindowsFileCodes[] = {2, 3, 5, 32, 112, 123, 206, kErrorNoUnicodeTranslation};

void print_word(std::string_view word) {
  std::printf("word %.*s\n", static_cast<int>(word.size()), word.data());
}

}  // namespace

int main() {
  for (const std::string_view word : kHelpWords) {
    print_word(word);
  }
  print_word(kTest16Word);
  print_word(kTest20Word);
  std::printf("last_block %d\n", static_cast<int>(kLastBlock));
  std::printf("file %s\nfile %s\n", kDefaultReportName, kHelpFileName);

  std::set<uint32_t> posix_codes = {kErrorWriteFault, kErrorSharingViolation};
  for (int error = 0; error <= kLargestErrno; ++error) {
    posix_codes.insert(posix_error_code(error));
  }
  std::set<uint32_t> codes = posix_codes;
  for (const IoMessage& known : kIoMessages) {
    codes.insert(known.code);
  }
  for (const uint32_t code : codes) {
    char message[64];
    failure_message(FailureKind::InOutError, code, message, sizeof message);
    std::printf("code %u %s\n", static_cast<unsigned>(code), message);
  }
  for (const uint32_t code : kWindowsFileCodes) {
    char message[64];
    failure_message(FailureKind::InOutError, code, message, sizeof message);
    std::printf("windows_code %u %s %s\n", static_cast<unsigned>(code),
                posix_codes.count(code) != 0 ? "also" : "only", message);
  }

  // The errno table as the documents print it: a row a code, with the names of its errnos;
  // the write that takes no byte and reports no error, a row without an errno; and the code
  // of every errno the table does not hold ("any other").
  std::map<uint32_t, std::string> rows;
  std::set<int> listed;
  for (const ErrnoCode& row : posix_errno_table()) {
    const char* name = strerrorname_np(row.error);
    std::string& names = rows[row.code];
    names.push_back(' ');
    names.append(name != nullptr ? name : std::to_string(row.error));
    listed.insert(row.error);
  }
  rows[kErrorWriteFault] += "";
  for (int error = 0; error <= kLargestErrno; ++error) {
    if (listed.count(error) == 0) {
      rows[posix_error_code(error)] += "";
    }
  }
  for (const auto& [code, names] : rows) {
    std::printf("errno_row %u%s\n", static_cast<unsigned>(code), names.c_str());
  }
}
