// MergeCookies over any sent and received cookie texts (split at the first
// zero byte): no "=deleted" pair survives, and no pair is repeated.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "plugins/common/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t zero = in.find('\0');
  Text cookies(in.substr(0, zero));
  std::string_view received = zero == in.npos ? std::string_view() : in.substr(zero + 1);
  Text merged = MergeCookies(cookies, received);
  if (merged != cookies) std::abort();
  std::set<std::string_view> seen;
  std::string_view rest = merged;
  while (!rest.empty()) {
    size_t at = rest.find("; ");
    std::string_view pair = rest.substr(0, at);
    if (pair.size() >= 8 && pair.substr(pair.size() - 8) == "=deleted") std::abort();
    if (!seen.insert(pair).second) std::abort();
    if (at == rest.npos) break;
    rest.remove_prefix(at + 2);
  }
  return 0;
}
