// HttpRequestObject: the HTTP request object the plug-ins' HTTP client sends
// with, over libcurl (one easy handle per object, kept across requests so a
// reused object keeps its connection).
//
// It behaves like the automation request object the client was written for:
//   - settings (time-outs, proxy, credentials, follow-redirects) stay with
//     the object; Open starts a new request and forgets its headers;
//   - request headers go out in the order they were set, after Host; setting
//     a name again (letter case ignored) replaces that header in place;
//     "Proxy-Authorization" goes to the proxy only, never to the server;
//   - Send is synchronous; the body comes back as the server sent it (no
//     decompression), with the status and every header line of the final
//     response;
//   - a failing call has no effect: after a failed Send the body and the
//     header lines are empty and the status is 0;
//   - no site can make it grow or wait without end: a body longer than
//     kMaxBodyBytes (declared or as it arrives) or header lines longer than
//     kMaxHeaderBytes fail the request, keeping nothing of it, and a request
//     whose whole answer, redirects included, has not arrived within
//     kWholeRequestFactor times its longest time-out fails as a time-out does.
// Only http and https addresses are accepted, also as redirect targets.
// Certificates are always verified; when SSL_CERT_FILE is set it names the
// CA bundle to verify against instead of the system's. Without a named proxy
// the standard variables http_proxy, https_proxy and no_proxy apply.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class HttpRequestObject {
 public:
  // Option numbers of SetOption.
  static constexpr int kOptionEnableRedirects = 6;
  // SetProxy settings.
  static constexpr int kProxyDefault = 0;  // the proxy variables of the environment
  static constexpr int kProxyNamed = 2;    // the named proxy server
  // SetCredentials targets.
  static constexpr int kCredentialsServer = 0;
  static constexpr int kCredentialsProxy = 1;
  // The largest pages are chapter lists, some 80 bytes a chapter (250 KB
  // for 3,200), so about 2 MB for the longest books; search pages and covers
  // are far smaller. A body past this is no page but a server that does not
  // stop.
  static constexpr long long kMaxBodyBytes = 32LL * 1024 * 1024;
  // Header lines kept of one response (a browser allows as much).
  static constexpr size_t kMaxHeaderBytes = 256 * 1024;
  // The whole request may take this many times its longest phase time-out.
  static constexpr int kWholeRequestFactor = 4;

  HttpRequestObject();
  ~HttpRequestObject();
  HttpRequestObject(const HttpRequestObject&) = delete;
  HttpRequestObject& operator=(const HttpRequestObject&) = delete;

  // False when the underlying handle could not be made (nothing works then).
  bool Valid() const { return curl_ != nullptr; }

  // Milliseconds for name resolution, connection, sending and receiving;
  // 0 means no limit. Sending and receiving time out when no byte moves for
  // that long. With any limit set, the whole request also has one:
  // kWholeRequestFactor times the longest of them (none when all are 0).
  void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
  // kProxyNamed with "host:port", or kProxyDefault.
  bool SetProxy(int setting, std::string_view server = {});
  // Starts a new request. False for a method or address that is refused.
  bool Open(std::string_view method, std::string_view url);
  // Only kOptionEnableRedirects is known (on by default).
  bool SetOption(int option, bool value);
  bool SetCredentials(std::string_view user, std::string_view password, int target);
  // False (and no effect) before Open, for an empty name, and for a name or
  // value holding CR, LF or NUL. An empty value sends no such header.
  bool SetRequestHeader(std::string_view name, std::string_view value);
  // Sends the request with the body (none when empty) and waits for the
  // answer. False when no answer came.
  bool Send(std::string_view body = {});

  const std::string& ResponseBody() const { return body_; }
  // Every header line of the final response, each followed by CR LF.
  std::string GetAllResponseHeaders() const;
  int Status() const { return status_; }

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  // Milliseconds the whole request may take; 0: no limit.
  long long WholeRequestMs() const;

  void* curl_ = nullptr;
  int resolveMs_ = 0, connectMs_ = 60000, sendMs_ = 30000, receiveMs_ = 30000;
  std::string proxy_;
  bool followRedirects_ = true;
  std::string proxyUser_, proxyPassword_, serverUser_, serverPassword_;
  bool hasProxyCredentials_ = false, hasServerCredentials_ = false;

  bool opened_ = false;
  std::string method_, url_;
  std::vector<std::pair<std::string, std::string>> headers_;

  std::string body_;
  std::vector<std::string> responseHeaders_;
  size_t responseHeaderBytes_ = 0;
  int status_ = 0;
};

}  // namespace platform
