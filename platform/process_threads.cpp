/*
 * Polls the names the kernel lists for this process's threads, once a millisecond, until none
 * matches or a steady-clock deadline passes.
 */
#include "platform/process_threads.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace platform {
namespace {

bool AnyThreadNamed(std::string_view name) {
  // The kernel cuts names to 15 bytes, so a longer one would never compare equal.
  const std::string_view kept = name.substr(0, 15);
  std::error_code ec;
  // A listing error ends the loop and counts as no match.
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string line;
    // A thread that ended between the listing and the read has no name left.
    if (std::getline(comm, line) && line == kept) return true;
  }
  return false;
}

}  // namespace

bool WaitUntilNoThreadNamed(std::string_view name, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (AnyThreadNamed(name)) {
    // Checked after the scan, so a zero bound still gets one look.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform
