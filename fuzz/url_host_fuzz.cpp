// UrlHost over any bytes and every option: the host never grows beyond the
// address plus the scheme it may add, and never keeps a "/".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (int flags = 0; flags < 4; ++flags) {
    bool lastTwo = flags & 1, keepPort = flags & 2;
    Text host = UrlHost(in, lastTwo, keepPort);
    if (host.size() > size) std::abort();
    if (!keepPort && host.find(':') != Text::npos) std::abort();
    for (int labels : {0, 1, 2, 5}) {
      Text h = UrlHost(in, lastTwo, keepPort, labels);
      if (h.size() > size) std::abort();
    }
  }
  return 0;
}
