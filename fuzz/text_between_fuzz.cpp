// TextBetween and TextBefore over any bytes: the input is split into a
// text and two markers at the first two 0xFF 0xFF separators.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    size_t sep = in.find("\xFF\xFF");
    if (sep == std::string_view::npos) break;
    parts[i] = in.substr(0, sep);
    in.remove_prefix(sep + 2);
  }
  parts[2] = in;
  std::string_view text = parts[2], start = parts[0], end = parts[1];
  Text between = TextBetween(text, start, end);
  if (between.size() > text.size()) std::abort();
  if (!between.empty() && text.find(between) == std::string_view::npos) std::abort();
  TextBetween(text, start, end, static_cast<int>(size % 7) - 2, true);
  for (int s : {0, 1, 3, -1, -2, -5}) {
    Text before = TextBefore(text, start, s, s == 3);
    if (text.substr(0, before.size()) != before) std::abort();
  }
  return 0;
}
