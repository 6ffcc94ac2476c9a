// SPDX-License-Identifier: MIT
// The part of findstr that README.txt's sum of the count lines uses, for wine, whose own
// findstr is a stub (wine 8) or ignores /b and names no file (wine 10): findstr /b /c:"TEXT" PATTERN... prints every line
// that starts with TEXT, each after "NAME:" when the patterns name more than one file or hold
// a wildcard, as findstr does; it exits with 0 when a line matched, else 1.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

enum {
  kFound = 0,
  kNothingFound = 1,
  kUsage = 2,
};

// The longest line that the stand-in takes whole; a report's lines are far shorter.
#define LINE_BYTES 4096

// Prints the lines of the file that start with the text; returns how many it printed.
static int search_file(const char* path, const char* text, int named) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    fprintf(stderr, "FINDSTR: Cannot open %s\n", path);
    return 0;
  }
  char line[LINE_BYTES];
  const size_t length = strlen(text);
  int found = 0;
  while (fgets(line, sizeof line, file) != NULL) {
    if (strncmp(line, text, length) == 0) {
      if (named) {
        printf("%s:", path);
      }
      fputs(line, stdout);
      ++found;
    }
  }
  fclose(file);
  return found;
}

int main(int argc, char** argv) {
  if (argc < 4 || _stricmp(argv[1], "/b") != 0 || _strnicmp(argv[2], "/c:", 3) != 0) {
    fputs("usage: findstr /b /c:TEXT PATTERN...\n", stderr);
    return kUsage;
  }
  // The lines go out as the files hold them, CR LF and all.
  _setmode(_fileno(stdout), _O_BINARY);
  const char* text = argv[2] + 3;
  int named = argc > 4;
  for (int i = 3; i < argc; ++i) {
    named = named || strpbrk(argv[i], "*?") != NULL;
  }
  int found = 0;
  for (int i = 3; i < argc; ++i) {
    // The folder part of the pattern, put back before each name that it matches.
    const char* slash = strrchr(argv[i], '\\');
    const size_t folder = slash != NULL ? (size_t)(slash - argv[i] + 1) : 0;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(argv[i], &entry);
    if (search == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "FINDSTR: Cannot open %s\n", argv[i]);
      continue;
    }
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        char path[MAX_PATH * 2];
        snprintf(path, sizeof path, "%.*s%s", (int)folder, argv[i], entry.cFileName);
        found += search_file(path, text, named);
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  return found > 0 ? kFound : kNothingFound;
}
