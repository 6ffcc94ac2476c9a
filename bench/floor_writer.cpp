// The floor of a report run: writes the bytes of an existing report to a new file through the
// same 128-byte writes the program makes, and does nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  struct stat status {};
  if (in < 0 || fstat(in, &status) != 0) {
    return 1;
  }
  std::vector<char> bytes(static_cast<size_t>(status.st_size));
  if (read(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    return 1;
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    return 1;
  }
  constexpr size_t kBlock = 128;
  for (size_t at = 0; at < bytes.size(); at += kBlock) {
    const size_t size = bytes.size() - at < kBlock ? bytes.size() - at : kBlock;
    if (write(out, bytes.data() + at, size) != static_cast<ssize_t>(size)) {
      return 1;
    }
  }
  return close(out) == 0 ? 0 : 1;
}
