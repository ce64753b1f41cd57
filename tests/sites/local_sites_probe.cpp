// A test program that dies without stopping its site server while a child
// program of its own runs on: cat, with its output elsewhere, living until
// its standard input (the caller's pipe) closes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "local_sites.h"

int main() {
  LocalSites::Get();
  if (fork() == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::printf("local sites probe: started\n");
  std::fflush(stdout);
  _exit(3);  // as a crash: no exit handlers, so no stop of the server
}
