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
//     header lines are empty and the status is 0.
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

  HttpRequestObject();
  ~HttpRequestObject();
  HttpRequestObject(const HttpRequestObject&) = delete;
  HttpRequestObject& operator=(const HttpRequestObject&) = delete;

  // False when the underlying handle could not be made (nothing works then).
  bool Valid() const { return curl_ != nullptr; }

  // Milliseconds for name resolution, connection, sending and receiving;
  // 0 means no limit. Sending and receiving time out when no byte moves for
  // that long.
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
  int status_ = 0;
};

}  // namespace platform
