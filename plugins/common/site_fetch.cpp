/*
 * Sends a plain GET for an address, and offers two helpers built around page bytes: a cover fetch
 * and a GBK-aware text replacement.
 */
#include "plugins/common/site_fetch.h"

#include "platform/codepage.h"
#include "plugins/common/http_client.h"

Bytes FetchFromSite(std::string_view url, int32_t* status) {
  HttpRequestArgs args;
  args.status = status;
  return HttpRequest(url, args);
}

Bytes FetchCover(PageFetch fetch, const Text& address) {
  if (address.empty()) return Bytes();
  int32_t status = 0;
  Bytes body = fetch(address, &status);
  return status == 200 ? body : Bytes();
}

Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return Text(text);
  Text out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
      continue;
    }
    // A lead byte takes its trail byte along, so `from` is never compared in mid-character; a lone
    // lead byte at the end steps by 1.
    size_t step = platform::IsGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    out.append(text.substr(i, step));
    i += step;
  }
  return out;
}
