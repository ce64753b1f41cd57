#include "platform/http_request_object.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The address as libcurl takes it: bytes it would refuse in an address
// (controls, spaces, non-ASCII such as GBK path characters) are
// percent-encoded, as the original request object did.
std::string EscapeAddress(std::string_view url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool HasScheme(std::string_view url, std::string_view scheme) {
  return url.size() >= scheme.size() && EqualsIgnoreCase(url.substr(0, scheme.size()), scheme);
}

bool HasWebScheme(std::string_view url) {
  return HasScheme(url, "http://") || HasScheme(url, "https://");
}

// Scheme, host and port of an address, as libcurl reads them ("" when it
// cannot): what decides whether a redirect stays with the first server.
std::string Origin(const std::string& url) {
  std::string origin;
  CURLU* u = curl_url();
  if (!u) return origin;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* text = nullptr;
      if (curl_url_get(u, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text) {
        origin += text;
        curl_free(text);
      }
      origin += '|';
    }
  }
  curl_url_cleanup(u);
  return origin;
}

constexpr int kMaxRedirects = 10;

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  bool Add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

HttpRequestObject::HttpRequestObject() {
  GlobalInit();
  curl_ = curl_easy_init();
}

HttpRequestObject::~HttpRequestObject() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void HttpRequestObject::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  resolveMs_ = resolveMs < 0 ? 0 : resolveMs;
  connectMs_ = connectMs < 0 ? 0 : connectMs;
  sendMs_ = sendMs < 0 ? 0 : sendMs;
  receiveMs_ = receiveMs < 0 ? 0 : receiveMs;
}

bool HttpRequestObject::SetProxy(int setting, std::string_view server) {
  if (setting == kProxyNamed) {
    if (server.empty() || HasLineBreakOrNul(server)) return false;
    proxy_ = server;
    return true;
  }
  if (setting == kProxyDefault || setting == 1) {
    proxy_.clear();
    return true;
  }
  return false;
}

bool HttpRequestObject::Open(std::string_view method, std::string_view url) {
  // Whatever the outcome, the previous request is gone: a refused address
  // must not leave the last page, its status or its address to be sent again.
  opened_ = false;
  method_.clear();
  url_.clear();
  headers_.clear();
  body_.clear();
  responseHeaders_.clear();
  status_ = 0;
  if (!curl_ || method.empty() || HasLineBreakOrNul(method) || method.find(' ') != method.npos ||
      !HasWebScheme(url) || url.find('\0') != url.npos)
    return false;
  method_ = method;
  url_ = EscapeAddress(url);
  opened_ = true;
  return true;
}

bool HttpRequestObject::SetOption(int option, bool value) {
  if (option != kOptionEnableRedirects) return false;
  followRedirects_ = value;
  return true;
}

bool HttpRequestObject::SetCredentials(std::string_view user, std::string_view password,
                                       int target) {
  if (HasLineBreakOrNul(user) || HasLineBreakOrNul(password)) return false;
  if (target == kCredentialsProxy) {
    proxyUser_ = user;
    proxyPassword_ = password;
    hasProxyCredentials_ = true;
    return true;
  }
  if (target == kCredentialsServer) {
    serverUser_ = user;
    serverPassword_ = password;
    hasServerCredentials_ = true;
    return true;
  }
  return false;
}

bool HttpRequestObject::SetRequestHeader(std::string_view name, std::string_view value) {
  if (!opened_ || name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(value) ||
      name.find(':') != name.npos)
    return false;
  for (auto& h : headers_) {
    if (EqualsIgnoreCase(h.first, name)) {
      h.second = value;
      return true;
    }
  }
  headers_.emplace_back(name, value);
  return true;
}

size_t HttpRequestObject::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* me = static_cast<HttpRequestObject*>(self);
  const size_t n = size * count;
  // Taking less than n fails the transfer.
  if (n > static_cast<size_t>(kMaxBodyBytes) - me->body_.size()) return 0;
  // An exception must not unwind through libcurl: running out of memory
  // ends the transfer instead.
  try {
    me->body_.append(data, n);
    return n;
  } catch (...) {
    return 0;
  }
}

size_t HttpRequestObject::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* me = static_cast<HttpRequestObject*>(self);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    // A status line starts another response (a redirect, 100 Continue, the
    // proxy's answer to CONNECT): only the last one's lines are kept.
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      me->responseHeaders_.clear();
      me->responseHeaderBytes_ = 0;
    } else if (!line.empty()) {
      if (line.size() > kMaxHeaderBytes - me->responseHeaderBytes_) return 0;
      me->responseHeaderBytes_ += line.size();
      me->responseHeaders_.emplace_back(line);
    }
    return size * count;
  } catch (...) {
    return 0;
  }
}

long long HttpRequestObject::WholeRequestMs() const {
  return static_cast<long long>(kWholeRequestFactor) *
         std::max({resolveMs_, connectMs_, sendMs_, receiveMs_});
}

bool HttpRequestObject::Send(std::string_view body) {
  if (!opened_) return false;
  CURL* c = static_cast<CURL*>(curl_);
  curl_easy_reset(c);
  body_.clear();
  responseHeaders_.clear();
  responseHeaderBytes_ = 0;
  status_ = 0;
  const long long wholeMs = WholeRequestMs();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wholeMs);

  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // libcurl drops the body of a redirect it follows, and when it refuses one
  // the 3xx reply is lost with it. An https request must never be redirected
  // to plain http but must end with that 3xx reply as it came, so its
  // redirects are followed here, one hop at a time.
  const bool secure = HasScheme(url_, "https://");
  const bool followHere = followRedirects_ && secure;
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, followRedirects_ && !secure ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, bundle);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_PROXY_CAPATH, nullptr);
  }

  long connect = 0;
  if (connectMs_ > 0) connect = static_cast<long>(connectMs_) + resolveMs_;
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect);
  int idleMs = sendMs_ > receiveMs_ ? sendMs_ : receiveMs_;
  if (idleMs > 0) {
    // No byte for that long in either direction ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((idleMs + 999) / 1000));
  }
  // A page that trickles in never trips the idle limit; this ends it.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(wholeMs));

  if (!proxy_.empty()) curl_easy_setopt(c, CURLOPT_PROXY, proxy_.c_str());
  if (hasProxyCredentials_) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
  }
  auto serverCredentials = [&](bool on) {
    if (!hasServerCredentials_) return;
    curl_easy_setopt(c, CURLOPT_USERNAME, on ? serverUser_.c_str() : nullptr);
    curl_easy_setopt(c, CURLOPT_PASSWORD, on ? serverPassword_.c_str() : nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(on ? CURLAUTH_ANY : CURLAUTH_BASIC));
  };
  serverCredentials(true);

  // Headers for the server and, apart, for the proxy, so that proxy
  // credentials never reach the server through the tunnel. On another host
  // than the first one, credentials and cookies stay behind (as libcurl does
  // on the redirects it follows itself).
  SList proxy;
  for (const auto& [name, value] : headers_) {
    if (!value.empty() && EqualsIgnoreCase(name, "Proxy-Authorization") &&
        !proxy.Add(name + ": " + value))
      return false;
  }
  auto serverHeaders = [&](SList& server, bool firstHost) {
    bool hasAccept = false, hasContentType = false;
    for (const auto& [name, value] : headers_) {
      if (value.empty() || EqualsIgnoreCase(name, "Proxy-Authorization")) continue;
      if (!firstHost && (EqualsIgnoreCase(name, "Authorization") || EqualsIgnoreCase(name, "Cookie")))
        continue;
      hasAccept |= EqualsIgnoreCase(name, "Accept");
      hasContentType |= EqualsIgnoreCase(name, "Content-Type");
      if (!server.Add(name + ": " + value)) return false;
    }
    // libcurl's own additions that the original object does not make.
    return server.Add("Expect:") && (hasAccept || server.Add("Accept:")) &&
           (hasContentType || server.Add("Content-Type:"));
  };
  SList server;
  if (!serverHeaders(server, true)) return false;
  curl_easy_setopt(c, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, server.list);
  curl_easy_setopt(c, CURLOPT_PROXYHEADER, proxy.list);

  if (method_ == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // A declared length past the bound fails before any of the body comes.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
    if (method_ != "GET" || !body.empty()) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
      if (method_ != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
  }

  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpRequestObject::OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HttpRequestObject::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);

  const std::string firstOrigin = Origin(url_);
  std::string method = method_, next;
  SList otherHostHeaders;
  bool otherHostHeadersMade = false;
  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  for (int hop = 0; rc == CURLE_OK && followHere; ++hop) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    // A downgrade to http (or any other scheme) is refused: this reply stays.
    if (code < 300 || code > 399 || !location || !HasScheme(location, "https://")) break;
    if (hop == kMaxRedirects) {
      rc = CURLE_TOO_MANY_REDIRECTS;
      break;
    }
    next = location;
    // What a browser does: 303 turns every method but HEAD into GET, 301 and
    // 302 turn POST into GET; 307 and 308 repeat the request as it was.
    if ((code == 303 && method != "HEAD") || ((code == 301 || code == 302) && method == "POST")) {
      method = "GET";
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    }
    const bool firstHost = Origin(next) == firstOrigin;
    serverCredentials(firstHost);
    if (!firstHost && !otherHostHeadersMade) {
      if (!serverHeaders(otherHostHeaders, false)) {
        rc = CURLE_OUT_OF_MEMORY;
        break;
      }
      otherHostHeadersMade = true;
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, firstHost ? server.list : otherHostHeaders.list);
    curl_easy_setopt(c, CURLOPT_URL, next.c_str());
    if (wholeMs > 0) {
      // Each hop has only what is left of the whole request's time.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) {
        rc = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }
    body_.clear();
    responseHeaders_.clear();
    responseHeaderBytes_ = 0;
    rc = curl_easy_perform(c);
  }
  // The handle must not keep pointers to the header lists freed below.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_PROXYHEADER, nullptr);
  if (rc != CURLE_OK) {
    // Nothing of a failed request is kept, not even the memory it took.
    std::string().swap(body_);
    std::vector<std::string>().swap(responseHeaders_);
    responseHeaderBytes_ = 0;
    status_ = 0;
    return false;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  status_ = static_cast<int>(code);
  return true;
}

std::string HttpRequestObject::GetAllResponseHeaders() const {
  std::string out;
  for (const auto& line : responseHeaders_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace platform
