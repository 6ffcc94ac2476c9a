// SPDX-License-Identifier: MIT
// Starts a Windows program through CreateProcessW with a command line that may hold any
// character, as Explorer and cmd start programs, and exits with the program's exit code.
// wine hands a program its arguments in the Unix locale's character set, so the one argument
// is the line in UTF-8 with each byte outside printable ASCII, and each '%', written as %XX.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

// The launcher's own failures, apart from any exit code that the tests expect of kalmiro.exe.
enum {
  kUsage = 120,       // not one argument
  kBadLine = 121,     // a broken escape, bytes that are no UTF-8, or a line too long
  kNotStarted = 122,  // CreateProcessW failed
  kNoExitCode = 123,
};

// The most characters a command line can have, and its terminator.
#define LINE_UNITS 32768

// Decodes the %XX escapes of the text into the buffer; 0 for a broken escape or no room.
static int unescape(const char* text, char* bytes, size_t size) {
  size_t used = 0;
  for (; *text != '\0'; ++text) {
    if (used + 1 >= size) {
      return 0;
    }
    if (*text != '%') {
      bytes[used++] = *text;
      continue;
    }
    const char digits[3] = {text[1], text[1] != '\0' ? text[2] : '\0', '\0'};
    if (!isxdigit((unsigned char)digits[0]) || !isxdigit((unsigned char)digits[1])) {
      return 0;
    }
    bytes[used++] = (char)strtoul(digits, NULL, 16);
    text += 2;
  }
  bytes[used] = '\0';
  return 1;
}

int main(int argc, char** argv) {
  static char bytes[LINE_UNITS];
  static wchar_t line[LINE_UNITS];
  if (argc != 2) {
    fputs("usage: unicode_launcher LINE\n", stderr);
    return kUsage;
  }
  if (!unescape(argv[1], bytes, sizeof bytes) ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, -1, line, LINE_UNITS) == 0) {
    fputs("unicode_launcher: the line is no escaped UTF-8, or too long\n", stderr);
    return kBadLine;
  }
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "unicode_launcher: CreateProcessW failed with error %lu\n", GetLastError());
    return kNotStarted;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) {
    return kNoExitCode;
  }
  return (int)code;
}
