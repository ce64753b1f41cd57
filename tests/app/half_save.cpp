// A save killed part-way, for the tests of the clean-up at start: begins
// writing the file named by its argument through the program's own writer,
// prints the temporary file's path on one line, and waits there, the write
// unfinished, until it is killed (or its standard input closes, when it
// gives the write up as any abandoned save does).
#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "platform/replacing_file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform::ReplacingFile file(argv[1]);
  if (!file.Opened() || !file.Write(std::string(64 * 1024, 'x'))) return 1;
  std::printf("%s\n", file.TemporaryPath().c_str());
  std::fflush(stdout);
  char byte;
  for (ssize_t n; (n = ::read(0, &byte, 1)) != 0;)
    if (n < 0 && errno != EINTR) break;
  return 0;
}
