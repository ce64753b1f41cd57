// HttpRequest: the one synchronous HTTP operation every page, cover and
// chapter comes through, with its header and cookie helpers.
//
// The site rules pass the address alone:
//   Bytes page = HttpRequest(url);
//   int32_t status = 0;
//   Bytes page = HttpRequest(url, {.status = &status});
// Every other setting is a field of HttpRequestArgs, named in designated
// initialisers in the order of the fields. Failures are silent: no answer
// gives empty bytes and status 0; no status code is tested and nothing is
// retried, and the body is returned exactly as the server sent it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/types.h"

namespace platform {
class HttpRequestObject;
}

struct HttpRequestArgs {
  // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT;
  // anything else counts as 0.
  int32_t method = 0;
  // Body text, sent when postBytes is empty.
  Text postText = {};
  // In and out: the cookies to send (a Cookie header, also when empty);
  // afterwards the merged cookie text. Null: no cookie handling.
  Text* cookies = nullptr;
  // Out: the cookies the response set (or the merged text).
  Text* receivedCookies = nullptr;
  // In and out: extra request header lines separated by CR LF; afterwards
  // the block as it was sent.
  Text* headers = nullptr;
  // Out: every response header line.
  Text* responseHeaders = nullptr;
  // Out: the HTTP status; 0 when no answer came.
  int32_t* status = nullptr;
  bool noRedirects = false;
  // Body bytes; when not empty they are sent instead of postText.
  Bytes postBytes = {};
  // "host:port" of a proxy; empty: direct (or the proxy variables).
  Text proxy = {};
  // Time-out of each phase in seconds; below 1 means 15; -1 leaves the
  // request object's own.
  int32_t timeoutSeconds = 15;
  Text proxyUser = {};
  Text proxyPassword = {};
  // 1: the credentials are for the proxy, 0: for the server.
  int32_t credentialsTarget = 1;
  // A request object to send with instead of a new one (it keeps its
  // settings and connection for the next request).
  platform::HttpRequestObject* requestObject = nullptr;
  // Merge the received cookies into cookies.
  bool mergeCookies = true;
  // Add the default request headers the block lacks.
  bool completeHeaders = true;
  // Capitalise the header names.
  bool normaliseNames = true;
};

// Sends one request and returns the response body.
Bytes HttpRequest(std::string_view url, const HttpRequestArgs& args = {});

// Trims ASCII spaces and GBK full-width spaces (A1 A1) at both ends.
Text TrimSpaces(std::string_view text);
// Lines without ":" dropped; in each name every "-"-separated part gets an
// upper-case first letter; lines joined with CR LF, none at the end.
Text NormalizeHeaderNames(std::string_view block);
// The first byte upper-cased when it is an ASCII lower-case letter.
Text CapitalizeFirst(std::string_view text);
// Trimmed text before / after the line's first ":"; "" without one.
Text HeaderLineName(std::string_view line);
Text HeaderLineValue(std::string_view line);
// Received pairs first, then the sent pairs whose names are not yet there;
// "=deleted" pairs dropped, exact repeats removed. Written into cookies too.
Text MergeCookies(Text& cookies, std::string_view received);
// Trimmed text before the pair's first "="; the whole pair trimmed without.
Text CookieName(std::string_view pair);
bool CookieListHasName(const std::vector<Text>& pairs, std::string_view name);
// The items of text split at separator, each kept only at its first
// occurrence, joined with separator again.
Text UniqueListItems(std::string_view text, std::string_view separator);
