/*
 * Builds one HTTP request from an address and a set of options, sends it and returns the body. The
 * caller's header lines are copied into one text block, completed with defaults, normalised, and
 * split again into names and values for the request object. Cookies in the response are cut down
 * to name=value pairs and can be merged with those sent. Nothing is kept between calls except in
 * the caller's strings and in a request object the caller supplies.
 */
#include "plugins/common/http_client.h"

#include <memory>

#include "host/text_helpers.h"
#include "platform/codepage.h"
#include "platform/http_request_object.h"
#include "plugins/common/reply_builders.h"

namespace {

const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};

struct DefaultHeader {
  const char* probe;  // what the block must lack, letter case ignored
  const char* line;   // nullptr: "Referer: " and the address
  bool postOnly;
};
// Appended in this order. Each probe ends with its colon, so a block holding just
// "Accept-Language:" still gets the "Accept:" default.
const DefaultHeader kDefaultHeaders[] = {
    {"Accept:", "Accept: */*", false},
    {"Referer:", nullptr, false},
    {"Accept-Language:", "Accept-Language: zh-cn", false},
    {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
};

// Gives views into text, which must outlive them, and at least one part: "a; " split at "; "
// yields "a" and "". The separator must not be empty, or the search would never move on.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (true) {
    size_t at = text.find(separator, from);
    if (at == text.npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
}

bool Contains(std::string_view text, std::string_view what, bool ignoreCase) {
  return FindAtCharBoundary(text, what, 0, ignoreCase) != std::string_view::npos;
}

// Removes every occurrence of `what` (letter case ignored).
void RemoveAll(Text& text, std::string_view what) {
  size_t at = 0;
  while ((at = FindAtCharBoundary(text, what, at, true)) != Text::npos) text.erase(at, what.size());
}

bool IsFullWidthSpace(std::string_view s, size_t at) {
  return at + 1 < s.size() && static_cast<unsigned char>(s[at]) == 0xA1 &&
         static_cast<unsigned char>(s[at + 1]) == 0xA1;
}

}  // namespace

Text TrimSpaces(std::string_view text) {
  // Walk whole characters so that an A1 A1 pair is only taken where it is a
  // character of its own, never a trail byte followed by a lead byte.
  size_t first = text.npos, end = 0;
  for (size_t at = 0; at < text.size();) {
    // A lead byte at the very end counts as one byte, so the step never passes the end of the
    // text.
    size_t len = platform::IsGbkLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
    bool space = text[at] == ' ' || (len == 2 && IsFullWidthSpace(text, at));
    if (!space) {
      if (first == text.npos) first = at;
      // Moves past the latest character that is no space, so inner spaces stay: " a b " gives
      // first 1 and end 4, hence "a b".
      end = at + len;
    }
    at += len;
  }
  if (first == text.npos) return {};
  return Text(text.substr(first, end - first));
}

Text CapitalizeFirst(std::string_view text) {
  Text out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

Text NormalizeHeaderNames(std::string_view block) {
  Text out;
  bool firstLine = true;
  for (std::string_view line : Split(block, "\r\n")) {
    size_t colon = line.find(':');
    if (colon == line.npos) continue;
    Text name;
    bool firstPart = true;
    for (std::string_view part : Split(line.substr(0, colon), "-")) {
      if (!firstPart) name += '-';
      name += CapitalizeFirst(part);
      firstPart = false;
    }
    if (!firstLine) out += "\r\n";
    out += name;
    out += line.substr(colon);
    // Set after a kept line only, so a block that starts with an empty line gets no leading CR LF.
    firstLine = false;
  }
  return out;
}

Text HeaderLineName(std::string_view line) {
  size_t colon = FindAtCharBoundary(line, ":");
  if (colon == line.npos) return {};
  return TrimSpaces(line.substr(0, colon));
}

Text HeaderLineValue(std::string_view line) {
  size_t colon = FindAtCharBoundary(line, ":");
  if (colon == line.npos) return {};
  return TrimSpaces(line.substr(colon + 1));
}

Text CookieName(std::string_view pair) {
  size_t eq = FindAtCharBoundary(pair, "=");
  return TrimSpaces(eq == pair.npos ? pair : pair.substr(0, eq));
}

bool CookieListHasName(const std::vector<Text>& pairs, std::string_view name) {
  for (const Text& pair : pairs)
    if (CookieName(pair) == name) return true;
  return false;
}

// Whole items are compared, not cookie names: "a=1; a=2; a=1" becomes "a=1; a=2".
Text UniqueListItems(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> kept;
  for (std::string_view item : Split(text, separator)) {
    bool seen = false;
    for (std::string_view k : kept) seen |= k == item;
    if (!seen) kept.push_back(item);
  }
  Text out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += separator;
    out += kept[i];
  }
  return out;
}

// A received pair displaces the sent one of the same name, and "=deleted" removes it: with "a=1;
// b=2" sent and "a=deleted" received, the list is "a=deleted", "b=2" and the result "b=2".
Text MergeCookies(Text& cookies, std::string_view received) {
  auto pairsOf = [](std::string_view raw) {
    Text t = TrimSpaces(raw);
    // Trimming took the space after a final semicolon; putting it back lets "a=1;" split into
    // "a=1" and an empty part, which is then dropped.
    if (!t.empty() && t.back() == ';') t += ' ';
    std::vector<Text> pairs;
    std::vector<std::string_view> parts = Split(t, "; ");
    if (!parts.empty() && parts.back().empty()) parts.pop_back();
    for (std::string_view p : parts) pairs.emplace_back(p);
    return pairs;
  };
  std::vector<Text> list = pairsOf(received);
  for (Text& sent : pairsOf(cookies))
    if (!CookieListHasName(list, CookieName(sent))) list.push_back(std::move(sent));
  Text joined;
  bool first = true;
  for (const Text& pair : list) {
    // Dropped here and not before the merge, since the pair's name must first keep the sent one
    // out. The size test keeps the start position from wrapping below zero.
    if (pair.size() >= 8 && pair.compare(pair.size() - 8, 8, "=deleted") == 0) continue;
    if (!first) joined += "; ";
    joined += pair;
    first = false;
  }
  cookies = UniqueListItems(joined, "; ");
  return cookies;
}

Bytes HttpRequest(std::string_view url, const HttpRequestArgs& args) {
  const char* method = kMethods[args.method >= 0 && args.method <= 7 ? args.method : 0];

  std::unique_ptr<platform::HttpRequestObject> own;
  platform::HttpRequestObject* request = args.requestObject;
  if (!request) {
    own = std::make_unique<platform::HttpRequestObject>();
    request = own.get();
  }
  // No out field has been written yet, so a caller that starts status at 0 reads this as no
  // answer.
  if (!request->Valid()) return {};

  if (args.timeoutSeconds != -1) {
    // Computed in 64 bits and capped to fit an int: 3000000 seconds would be 3000000000 ms and
    // becomes 2000000000.
    int64_t ms = args.timeoutSeconds < 1 ? 15000 : int64_t{args.timeoutSeconds} * 1000;
    int t = static_cast<int>(ms > 2'000'000'000 ? 2'000'000'000 : ms);
    request->SetTimeouts(t, t, t, t);
  }
  if (!args.proxy.empty()) request->SetProxy(platform::HttpRequestObject::kProxyNamed, args.proxy);
  request->Open(method, url);
  if (args.noRedirects) request->SetOption(platform::HttpRequestObject::kOptionEnableRedirects, false);

  Text block = args.headers ? *args.headers : Text();
  if (args.completeHeaders) {
    for (const DefaultHeader& h : kDefaultHeaders) {
      if (h.postOnly && args.method != 1) continue;
      if (Contains(block, h.probe, true)) continue;
      // On an empty block this makes an empty first line, which normalising drops or the sending
      // loop skips.
      block += "\r\n";
      if (h.line) {
        block += h.line;
      } else {
        block += "Referer: ";
        block += url;
      }
    }
  }
  if (args.normaliseNames) block = NormalizeHeaderNames(block);

  if (!args.proxy.empty() && !args.proxyUser.empty()) {
    request->SetCredentials(args.proxyUser, args.proxyPassword, args.credentialsTarget);
    if (args.credentialsTarget == platform::HttpRequestObject::kCredentialsProxy)
      request->SetRequestHeader("Proxy-Authorization",
                                "Basic " + Base64Encode(args.proxyUser + ":" + args.proxyPassword));
  }

  if (args.cookies) {
    // Cuts the header name from the caller's own text, so it is neither sent twice nor merged as
    // part of the first cookie's name.
    if (!args.cookies->empty() && Contains(*args.cookies, "Cookie:", true))
      RemoveAll(*args.cookies, "Cookie:");
    request->SetRequestHeader("Cookie", *args.cookies);
  }

  if (block.find("\r\n") == Text::npos) {
    request->SetRequestHeader(HeaderLineName(block), HeaderLineValue(block));
  } else {
    for (std::string_view line : Split(block, "\r\n")) {
      if (line.empty()) continue;
      Text name = HeaderLineName(line), value = HeaderLineValue(line);
      if (name == "Connection" && value == "keep-alive") continue;
      request->SetRequestHeader(name, value);
    }
  }
  if (args.headers) *args.headers = block;

  request->Send(args.postBytes.empty() ? std::string_view(args.postText)
                                       : std::string_view(args.postBytes));

  Bytes body = request->ResponseBody();
  Text responseHeaders = request->GetAllResponseHeaders();
  if (args.responseHeaders) *args.responseHeaders = responseHeaders;
  if (args.status) *args.status = request->Status();

  Text received;
  for (std::string_view line : Split(responseHeaders, "\r\n")) {
    if (TextBefore(line, ": ") != "Set-Cookie") continue;
    Text value;
    // "Set-Cookie: a=1; Path=/" gives "a=1": attributes after the first semicolon are not kept.
    // Without a semicolon the rest of the line is the pair.
    if (line.find(';') != line.npos) {
      value = TrimSpaces(TextBetween(line, "Set-Cookie:", ";"));
    } else {
      Text rest(line);
      RemoveAll(rest, "Set-Cookie:");
      value = TrimSpaces(rest);
    }
    if (!received.empty()) received += "; ";
    received += value;
  }
  // The merge updates the caller's cookies and returns the same text, so receivedCookies then gets
  // the merged list; otherwise it gets the response's pairs alone.
  if (args.mergeCookies && args.cookies) received = MergeCookies(*args.cookies, received);
  if (args.receivedCookies) *args.receivedCookies = received;
  return body;
}
