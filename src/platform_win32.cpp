// SPDX-License-Identifier: MIT
// The system services on 32-bit Windows, each through the Win32 API.
#include <windows.h>

#include <cstdlib>

#include "platform.hpp"

namespace {

constexpr UINT kErrorBoxStyle = MB_OK | MB_ICONSTOP | MB_TASKMODAL;

HANDLE handle_of(const PlatformFile& file) {
  // platform.hpp keeps the handle as an integer, so that it needs no system header.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(file.handle);
}

static_assert(kErrorNoUnicodeTranslation == ERROR_NO_UNICODE_TRANSLATION);

// GCC 13's and later win32 thread model keeps all its thread functions in one object of
// libgcc, which libstdc++'s exception allocator links in for its mutex; its thread comparison
// calls GetThreadId, which Windows has only since Vista and Server 2003, so a plain import
// would keep the program from loading on Windows NT 4.0, 2000 and XP. The program defines
// the import's slot itself, so that the linker takes no import for it, and looks the function
// up when it is called. The program starts no thread and never calls it.
DWORD WINAPI thread_id_of(HANDLE thread) {
  using ThreadIdFunction = DWORD(WINAPI*)(HANDLE);
  const FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadId");
  if (found == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  return reinterpret_cast<ThreadIdFunction>(reinterpret_cast<void*>(found))(thread);
}

// The most characters a command line can have: its length is counted in a 16-bit number of
// bytes.
constexpr int kLongestCommandLine = 32767;

// Whether the ANSI command line, read back through the ANSI code page, is the Unicode line
// the process was started with. Each byte of the ANSI line reads back as one UTF-16 unit at
// most, so an exact image fits the buffer, and a line that does not fit is no image. The
// buffer is on the stack: the heap is not touched before the run's own requests.
bool command_line_is_exact() {
  wchar_t image[kLongestCommandLine + 1];
  const int length =
      MultiByteToWideChar(CP_ACP, 0, GetCommandLineA(), -1, image, kLongestCommandLine + 1);
  if (length == 0) {
    return false;
  }
  // Up to and with the terminator: a line shorter than the other differs at its end.
  const wchar_t* line = GetCommandLineW();
  for (int i = 0; i < length; ++i) {
    if (image[i] != line[i]) {
      return false;
    }
  }
  return true;
}

// The character after the one at the text in UTF-8: the lead byte and the continuation bytes
// (10xxxxxx) that follow it, as many as the lead byte announces. A byte that is no lead byte
// is a character of its own, and the terminator is never passed.
const char* next_utf8_character(const char* text) {
  const auto lead = static_cast<unsigned char>(*text);
  const int continuations = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  ++text;
  for (int i = 0; i < continuations && (static_cast<unsigned char>(*text) & 0xC0) == 0x80; ++i) {
    ++text;
  }
  return text;
}

}  // namespace

// The import slot of GetThreadId, filled at link time (see thread_id_of).
extern "C" {
extern DWORD(WINAPI* const kalmiro_thread_id_slot)(HANDLE) __asm__("__imp__GetThreadId@4");
DWORD(WINAPI* const kalmiro_thread_id_slot)(HANDLE) = thread_id_of;
}

uint32_t platform_start_up() {
  return command_line_is_exact() ? 0 : kErrorNoUnicodeTranslation;
}

const char* platform_raw_command_line() {
  return GetCommandLineA();
}

char platform_decimal_separator() {
  // Room for one character and its terminator: a longer separator fails the call. The count
  // includes the terminator, so 2 is the one answer that is one character.
  char separator[2];
  if (GetLocaleInfoA(GetSystemDefaultLCID(), LOCALE_SDECIMAL, separator, sizeof separator) != 2) {
    return '.';
  }
  return separator[0];
}

int64_t platform_counter_frequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

int64_t platform_counter_reading() {
  LARGE_INTEGER reading;
  QueryPerformanceCounter(&reading);
  return reading.QuadPart;
}

uint32_t platform_create_file(const char* name, PlatformFile& file) {
  const HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  file.handle = reinterpret_cast<intptr_t>(handle);
  file.is_character_device = GetFileType(handle) == FILE_TYPE_CHAR;
  return 0;
}

uint32_t platform_write_file(const PlatformFile& file, const char* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle_of(file), bytes, static_cast<DWORD>(size), &written, nullptr)) {
      return GetLastError();
    }
    if (written == 0) {
      return kErrorWriteFault;  // no progress and no error: never loop forever
    }
    bytes += written;
    size -= written;
  }
  return 0;
}

uint32_t platform_close_file(const PlatformFile& file) {
  if (!CloseHandle(handle_of(file))) {
    return GetLastError();
  }
  return 0;
}

void* platform_take_memory(size_t bytes) {
  return std::malloc(bytes);
}

void platform_give_back_memory(void* memory) {
  std::free(memory);
}

// The plain heap too: the 32-bit build keeps the simple path, and large pages on Windows need a
// privilege that a user's program does not have.
void* platform_take_large_memory(size_t bytes) {
  return std::malloc(bytes);
}

void platform_give_back_large_memory(void* memory) {
  std::free(memory);
}

void platform_module_path(char* buffer, size_t size) {
  // The result is cut to the buffer and, on old systems, then lacks its terminator.
  const DWORD length = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size - 1));
  buffer[length < size - 1 ? length : size - 1] = '\0';
}

const char* platform_path_separators() {
  return "\\/:";
}

const char* platform_next_character(const char* text) {
  // The ANSI code page, as the file calls and GetModuleFileNameA read names. CharNextA steps
  // UTF-8 a byte at a time, so under that code page the lead byte gives the length.
  if (GetACP() == CP_UTF8) {
    return next_utf8_character(text);
  }
  return CharNextA(text);
}

uintptr_t platform_code_offset(const void* address) {
  // The start of the code section, read from the executable's own headers in memory.
  const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const uintptr_t code_start = reinterpret_cast<uintptr_t>(image) + nt->OptionalHeader.BaseOfCode;
  return reinterpret_cast<uintptr_t>(address) - code_start;
}

void platform_show_error(const char* title, const char* text) {
  MessageBoxA(nullptr, text, title, kErrorBoxStyle);
}

void platform_exit(int code) {
  ExitProcess(static_cast<UINT>(code));
}
