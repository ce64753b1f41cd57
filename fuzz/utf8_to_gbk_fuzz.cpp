// Utf8ToGbkText over any page body: it never keeps a zero byte, and its
// result survives the way back through UTF-8. The regular expressions'
// table-driven conversions against the codec. UrlEncode of the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/codepage.h"
#include "platform/gbk_utf8_table.h"
#include "plugins/common/url_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Text gbk = Utf8ToGbkText(in);
  if (gbk.find('\0') != Text::npos) std::abort();
  // Round trip: GBK -> UTF-8 -> GBK keeps every text the codec made.
  if (Utf8ToGbkText(AnsiToUtf8(gbk)) != gbk) std::abort();
  // The table-driven conversions give exactly what the codec gives, taking
  // the bytes as UTF-8 and as GBK.
  if (platform::Utf8ToGbkFast(in) != platform::Utf8ToGbk(in)) std::abort();
  if (platform::GbkToUtf8Fast(in) != platform::GbkToUtf8(in)) std::abort();
  std::u16string units(in.size(), u'\0');
  units.resize(platform::GbkToUtf16Fast(in, units.data()));
  if (units != platform::GbkToUtf16(in)) std::abort();
  // Without keepSafe every byte becomes three characters.
  bool keepSafe = size > 0 && (data[0] & 1), toUtf8 = size > 1 && (data[1] & 1);
  Text encoded = UrlEncode(in, keepSafe, toUtf8);
  if (!keepSafe && encoded.size() % 3 != 0) std::abort();
  return 0;
}
