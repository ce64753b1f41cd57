// Base64Decode must take any bytes: the output never exceeds three bytes per
// four input bytes, and the text form is the byte form cut at the first zero.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Bytes bytes = Base64Decode(in);
  if (bytes.size() > (size + 3) / 4 * 3) std::abort();
  Bytes trimmed = Base64Decode(in, true);
  if (trimmed != TrimTrailingZeroBytes(bytes)) std::abort();
  Text text = Base64DecodeText(in);
  if (text != bytes.substr(0, bytes.find('\0'))) std::abort();
  return 0;
}
