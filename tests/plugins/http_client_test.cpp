/*
 * Tests HttpRequest and its text helpers against a real local server instead of a mock. The suite
 * starts a Python child once, reads its ports from a pipe and builds each address from them. Many
 * tests ask for a path that echoes the request, so the answer's body shows what went over the
 * wire. Options travel in an argument struct, and several of its pointers are written back by the
 * call, which the tests check as well. Environment variables choose proxies and CA bundles, so
 * they are cleared before the suite and after each test. A status of 0 means that no usable answer
 * came.
 */
#include "plugins/common/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/http_request_object.h"

extern char** environ;

namespace {

// The Python test server (tests/plugins/http_echo_server.py), started once
// for this program on free ports of 127.0.0.1. It ends when its standard
// input closes.
struct EchoServer {
  // Stays at -1 until a child is started; the destructor waits only for a positive value.
  pid_t pid = -1;
  // Write end of the child's standard input. Nothing is written to it: closing it is the signal to
  // stop.
  int toServer = -1;
  int http = 0, https = 0;
  std::filesystem::path dir;

  // Reading the port line blocks until the child prints it or closes its output, so no sleep or
  // retry is needed. On false the object may be half set up, and the destructor copes with that
  // through the start values of the fields.
  bool Start() {
    char tmpl[] = "/tmp/qv_http_test_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir = tmpl;
    const char* src = std::getenv("QV_SOURCE_DIR");
    std::string script = std::string(src ? src : ".") + "/tests/plugins/http_echo_server.py";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep its own copy of this write end. With one open, it would never see
    // its standard input end, and the destructor would wait for ever.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string dirText = dir.string();
    char* argv[] = {const_cast<char*>("python3"), script.data(), dirText.data(), nullptr};
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With the parent's copy of the write end closed, a child that dies without printing gives end
    // of file below instead of a read that never returns.
    close(out[1]);
    // Set before the result is checked, so that the destructor closes the pipe even when the spawn
    // failed.
    toServer = in[1];
    if (rc != 0) return false;
    FILE* f = fdopen(out[0], "r");
    if (!f) return false;
    // A line such as "http=40001 https=40002" fills both ports and gives 2. Early end of file or
    // other text gives less, which counts as a failed start.
    int ok = std::fscanf(f, "http=%d https=%d", &http, &https);
    std::fclose(f);
    return ok == 2;
  }
  // The order matters: the child ends only once its input closes, so waiting first would hang. The
  // directory goes last, when the child can no longer write to it.
  ~EchoServer() {
    if (toServer >= 0) close(toServer);
    if (pid > 0) waitpid(pid, nullptr, 0);
    std::error_code ec;
    // The error_code form reports a failure without throwing, which matters inside a destructor.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// Shared by all tests of the suite. Null means that the start failed, and SetUp then keeps the
// test bodies from using it.
EchoServer* server = nullptr;

// SSL_CERT_FILE is no proxy setting, but tests set it to choose a CA bundle, so it has to be
// cleared with the others.
const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY",  "no_proxy",    "NO_PROXY",    "SSL_CERT_FILE"};

// Splits at line feeds only, so a carriage return would stay in the line. A final line feed adds
// no empty line: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The echoed request: its request line and header lines, without Host.
std::vector<std::string> Received(const std::string& echo) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(echo)) {
    // The empty line ends the headers; a body after it is not looked at.
    if (line.empty()) break;
    // Searching backwards from position 0 can match only at the start of the line. Host holds the
    // server's port, which differs from run to run.
    if (line.rfind("Host: ", 0) != 0) out.push_back(line);
  }
  return out;
}

// Free port that nothing listens on.
int ClosedPort() {
  // Binding with port 0 lets the system pick a free port, and getsockname tells which. The socket
  // is closed without ever listening, so a later connection to that port finds nobody.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// The tests share one server process and one process environment. Tests may set variables freely,
// because TearDown removes the listed ones even after a failed assertion; a new variable must be
// added to that list.
class HttpClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only our own server is ever asked: no proxy of the machine applies.
    for (const char* v : kProxyVariables) unsetenv(v);
    server = new EchoServer;
    // A server that did not start is dropped at once, leaving the null pointer that SetUp looks
    // for.
    if (!server->Start()) {
      delete server;
      server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // A fatal failure here skips the test body, so the address helpers below may use the pointer
  // without checking it.
  void SetUp() override { ASSERT_NE(server, nullptr) << "test server did not start"; }
  void TearDown() override {
    for (const char* v : kProxyVariables) unsetenv(v);
  }

  static std::string Http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server->http) + path;
  }
  static std::string Https(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(server->https) + path;
  }
  // Path of a file in the server's temporary directory. The directory is created empty and handed
  // to the server, so the certificates in it come from the child.
  static std::string Ca(const char* name) { return (server->dir / name).string(); }
};

// The agent expected when default headers are filled in and the caller names none.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The whole list is compared, so an extra header, a missing one or a changed order fails.
TEST_F(HttpClient, DefaultHeadersArriveInOrder) {
  std::string url = Http("/echo?a=b:c");
  int32_t status = 0;
  std::string body = HttpRequest(url, {.status = &status});
  EXPECT_EQ(status, 200);
  // The Referer is the whole address, colons and all.
  EXPECT_EQ(Received(body),
            (std::vector<std::string>{"GET /echo?a=b:c HTTP/1.1", "Accept: */*", "Referer: " + url,
                                      "Accept-Language: zh-cn", kAgent}));
}

// The header block goes in and out: the call sends it and writes back its completed or renamed
// form. Each row gives the lines that should arrive and, where it matters, the block afterwards.
TEST_F(HttpClient, CallerHeaderBlocks) {
  struct Case {
    const char* name;
    int32_t method;
    std::string block;
    bool complete;
    std::vector<std::string> want;  // after the request line's method
    // Expected text of the caller's block after the call. When empty, the block is not compared.
    std::string sentBlock;
  } cases[] = {
      {"post adds a content type", 1, "", true,
       {"POST", "Accept: */*", "Referer: *", "Accept-Language: zh-cn", kAgent,
        "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"},
       ""},
      {"unknown method is a get", 9, "", true,
       {"GET", "Accept: */*", "Referer: *", "Accept-Language: zh-cn", kAgent}, ""},
      {"lower-case agent kept and renamed", 0, "user-agent: mine", true,
       {"GET", "User-Agent: mine", "Accept: */*", "Referer: *", "Accept-Language: zh-cn"},
       "User-Agent: mine\r\nAccept: */*\r\nReferer: *\r\nAccept-Language: zh-cn"},
      {"keep-alive dropped, close sent", 0, "Connection: keep-alive\r\nx-a: 1", false,
       {"GET", "X-A: 1"}, "Connection: keep-alive\r\nX-A: 1"},
      {"close sent", 0, "Connection: close", false, {"GET", "Connection: close"}, "Connection: close"},
      {"one line without CR LF", 0, "x-one:  spaced value ", false, {"GET", "X-One: spaced value"},
       "X-One:  spaced value "},
      {"names left alone", 0, "x-one: 1\r\ncontent-TYPE: t", true, {"GET", "x-one: 1", "content-TYPE: t",
       "Accept: */*", "Referer: *", "Accept-Language: zh-cn", kAgent}, ""},
  };
  // Not const, because the "*" after Referer in the expected texts is replaced by the real
  // address, whose port is known only at run time.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = Http("/echo");
    std::string block = c.block;
    HttpRequestArgs args{.method = c.method, .postText = "a=1", .headers = &block,
                         .completeHeaders = c.complete};
    if (std::string(c.name) == "names left alone") args.normaliseNames = false;
    // Only the POST row keeps the text; its three bytes "a=1" are the expected Content-Length of
    // 3.
    if (c.method != 1) args.postText.clear();
    std::vector<std::string> got = Received(HttpRequest(url, args));
    ASSERT_FALSE(got.empty());
    // Cuts "GET /echo HTTP/1.1" down to "GET", the form used in the rows.
    got[0] = got[0].substr(0, got[0].find(' '));
    for (std::string& w : c.want)
      if (w == "Referer: *") w = "Referer: " + url;
    EXPECT_EQ(got, c.want);
    // The block and the wire can differ. "Connection: keep-alive" stays in the block but does not
    // arrive, and "X-One:  spaced value " keeps its spaces in the block but arrives trimmed.
    if (!c.sentBlock.empty()) {
      size_t star = c.sentBlock.find("Referer: *");
      // 10 is the length of "Referer: *".
      if (star != std::string::npos) c.sentBlock.replace(star, 10, "Referer: " + url);
      EXPECT_EQ(block, c.sentBlock);
    }
  }
}

TEST_F(HttpClient, BodiesGoOutAsGiven) {
  // The length is given because the first byte is zero, which would otherwise end the string at
  // once.
  std::string bytes("\x00\x01\xFF", 3);
  // When both bodies are set, the bytes win over the text.
  std::string echo = HttpRequest(Http("/echo"), {.method = 3, .postText = "ignored", .postBytes = bytes});
  EXPECT_EQ(echo.substr(0, 3), "PUT");
  EXPECT_EQ(echo.substr(echo.size() - 3), bytes);
  echo = HttpRequest(Http("/echo"), {.method = 1, .postText = "k=v"});
  // The line feed before "k=v" shows that nothing stands between the blank line and the body.
  EXPECT_EQ(echo.substr(echo.size() - 4), "\nk=v");
}

TEST_F(HttpClient, CookiesReceivedAndMerged) {
  std::string received;
  // Without a cookie list of the caller, this holds just what the server set.
  HttpRequest(Http("/cookies"), {.receivedCookies = &received});
  EXPECT_EQ(received, "a=1; b=2");

  std::string cookies = "b=0; z=9", merged;
  std::string echo = HttpRequest(Http("/echo"), {.cookies = &cookies});
  EXPECT_NE(echo.find("\nCookie: b=0; z=9\n"), std::string::npos) << echo;
  HttpRequest(Http("/cookies"), {.cookies = &cookies, .receivedCookies = &merged});
  // Received cookies come first and replace sent ones of the same name: "b=0; z=9" merged with
  // "a=1; b=2" drops b=0 and puts z=9 at the end.
  EXPECT_EQ(cookies, "a=1; b=2; z=9");
  // With a caller's list present, the received text is the merged list, not just the two new
  // cookies.
  EXPECT_EQ(merged, cookies);
}

TEST_F(HttpClient, StatusRedirectsAndFailures) {
  struct Case {
    std::string url;
    bool noRedirects;
    int32_t timeout;
    int32_t status;
    std::string bodyStart;
  } cases[] = {
      {Http("/status/503"), false, 15, 503, "status 503"},
      {Http("/status/404"), false, 15, 404, "status 404"},
      {Http("/redirect"), false, 15, 200, "GET /echo/redirected"},
      {Http("/redirect"), true, 15, 302, "moved"},
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", false, 15, 0, ""},
      {"ftp://127.0.0.1/", false, 15, 0, ""},
      {"not an address", false, 15, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Start values that no row expects, so a call that leaves its outputs alone is noticed.
    int32_t status = -1;
    std::string headers = "untouched";
    std::string body = HttpRequest(c.url, {.responseHeaders = &headers, .status = &status,
                                           .noRedirects = c.noRedirects, .timeoutSeconds = c.timeout});
    EXPECT_EQ(status, c.status);
    // For the failing rows the expected start is empty and matches any body, hence the exact
    // checks that follow.
    EXPECT_EQ(body.substr(0, c.bodyStart.size()), c.bodyStart);
    if (c.status == 0) {
      EXPECT_EQ(body, "");
      EXPECT_EQ(headers, "");
    }
    // With redirects off, the 302 itself is the answer, and its headers are handed over as
    // received, with the relative address and the CR LF.
    if (c.status == 302) {
      EXPECT_NE(headers.find("Location: /echo/redirected\r\n"), std::string::npos);
    }
  }
}

// A step from https down to http is not followed, yet it is no failure either: the caller gets the
// 302 and its page. The other rows show that the same server path is followed when the scheme
// stays the same.
TEST_F(HttpClient, HttpsIsNeverRedirectedToHttp) {
  setenv("SSL_CERT_FILE", Ca("ca.pem").c_str(), 1);
  struct Case {
    std::string url;
    int32_t status;
    std::string bodyStart;
  } cases[] = {
      {Https("/redirect-to?" + Http("/echo/downgraded")), 302, "moved"},
      {Https("/redirect-to?" + Https("/echo/kept")), 200, "GET /echo/kept"},
      {Https("/redirect"), 200, "GET /echo/redirected"},
      {Http("/redirect-to?" + Http("/echo/plain")), 200, "GET /echo/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    int32_t status = -1;
    std::string headers;
    std::string body = HttpRequest(c.url, {.responseHeaders = &headers, .status = &status});
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body.substr(0, c.bodyStart.size()), c.bodyStart);
    if (c.status == 302) {
      EXPECT_EQ(body, "moved");
      // The refused target stays readable in the headers, so the caller can decide what to do with
      // it.
      EXPECT_NE(headers.find("Location: " + Http("/echo/downgraded") + "\r\n"), std::string::npos)
          << headers;
    }
  }
}

TEST_F(HttpClient, HttpsRedirectsToAnotherHostLeaveCookiesBehind) {
  setenv("SSL_CERT_FILE", Ca("ca.pem").c_str(), 1);
  // The same server and port under another name: the cookie rule goes by the host name, not by
  // where the connection ends.
  const std::string other = "https://localhost:" + std::to_string(server->https) + "/echo/other";
  struct Case {
    std::string url;
    bool cookieArrives;
  } cases[] = {
      {Https("/redirect"), true},
      {Https("/redirect-to?" + other), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Made anew for each row, because the call may rewrite the list.
    Text cookies = "k=1";
    int32_t status = 0;
    const std::string echo = HttpRequest(c.url, {.cookies = &cookies, .status = &status});
    // Both rows must succeed; otherwise a failed request would pass as a cookie held back.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(echo.find("\nCookie: k=1\n") != std::string::npos, c.cookieArrives) << echo;
  }
}

TEST_F(HttpClient, ASilentServerTimesOut) {
  auto start = std::chrono::steady_clock::now();
  int32_t status = -1;
  std::string body = HttpRequest(Http("/slow"), {.status = &status, .timeoutSeconds = 1});
  EXPECT_EQ(body, "");
  EXPECT_EQ(status, 0);
  // The server answers after 30 seconds; the time-out ends it long before.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(HttpClient, AnswersPastTheSizeBoundsFailKeepingNothing) {
  using platform::HttpRequestObject;
  const long long bound = HttpRequestObject::kMaxBodyBytes;
  const std::string whole(bound, 'x');
  // The header limit in units of 1024 bytes. The rows ask for 8 fewer and 8 more, which tests
  // either side without depending on the exact byte.
  const size_t headerLines = HttpRequestObject::kMaxHeaderBytes / 1024;
  struct Case {
    std::string path;
    int32_t status;
    // The rows with "" and "ok" bind temporaries, which live as long as the array because Case is
    // an aggregate filled with braces. A constructor would leave these references dangling. The
    // large string is shared, not copied.
    const std::string& want;
    bool atOnce;  // true: long before the server would stop on its own
  } cases[] = {
      {"/bytes/" + std::to_string(bound), 200, whole, false},
      {"/bytes/" + std::to_string(bound) + "/unsized", 200, whole, false},
      // The server stops 16 MiB past the bound so that a client without one
      // ends too.
      {"/bytes/" + std::to_string(bound + (16 << 20)) + "/unsized", 0, "", false},
      // Nothing comes after the headers for 60 s.
      {"/declared/" + std::to_string(bound + 1), 0, "", true},
      {"/headers/" + std::to_string(headerLines - 8), 200, "ok", false},
      {"/headers/" + std::to_string(headerLines + 8), 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new object for each row, so that the capacity measured below belongs to this answer alone.
    HttpRequestObject request;
    const auto start = std::chrono::steady_clock::now();
    int32_t status = -1;
    std::string headers;
    std::string body = HttpRequest(Http(c.path), {.responseHeaders = &headers, .status = &status,
                                                  .timeoutSeconds = 60, .requestObject = &request});
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body.size(), c.want.size());
    // Compared as a condition, since EXPECT_EQ would print both whole bodies on a failure.
    EXPECT_TRUE(body == c.want);
    if (c.status == 0) {
      EXPECT_EQ(headers, "");
      // The memory the answer took is given back too.
      EXPECT_LT(request.ResponseBody().capacity(), size_t{1} << 20);
    }
    // The time-out is 60 s, so ending within 30 s shows that the declared length was enough to
    // refuse the answer.
    if (c.atOnce) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
  }
}

TEST_F(HttpClient, APageTricklingInEndsAsATimeOut) {
  // Without the test CA the https row would fail on its certificate, also with status 0, and would
  // prove nothing about time.
  setenv("SSL_CERT_FILE", Ca("ca.pem").c_str(), 1);
  // With 1 s per phase the whole request may take 4 s. Each trickle below
  // sends a byte every 0.25 s, so it never looks idle; the first one would
  // take 50 s, and each hop of the redirects 3 s, 6 s together.
  const std::string cases[] = {
      Http("/trickle/200"),
      Https("/trickle-to/12?" + Https("/trickle/12")),
      Http("/trickle-to/12?" + Http("/trickle/12")),
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    int32_t status = -1;
    std::string headers;
    std::string body =
        HttpRequest(url, {.responseHeaders = &headers, .status = &status, .timeoutSeconds = 1});
    // If the 4 s began again at each hop, both 3 s hops of a redirect would finish with status
    // 200. The 0 shows that they share one allowance.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(body, "");
    EXPECT_EQ(headers, "");
  }
}

// The server stays the same and only the trusted bundle changes, so the status depends on the
// check alone.
TEST_F(HttpClient, CertificatesAreChecked) {
  struct Case {
    const char* bundle;  // nullptr: the system's CAs
    int32_t status;
  } cases[] = {{"ca.pem", 200}, {"other_ca.pem", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle ? c.bundle : "system");
    if (c.bundle) {
      setenv("SSL_CERT_FILE", Ca(c.bundle).c_str(), 1);
    } else {
      // The row before left its bundle in the environment, so it has to be removed here.
      unsetenv("SSL_CERT_FILE");
    }
    int32_t status = -1;
    std::string body = HttpRequest(Https("/echo"), {.status = &status});
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body.empty(), c.status == 0);
  }
}

TEST_F(HttpClient, ProxyVariablesAreHonoured) {
  std::string proxy = "http://127.0.0.1:" + std::to_string(server->http);
  setenv("http_proxy", proxy.c_str(), 1);
  std::string echo = HttpRequest("http://www.probe.example/echo");
  // A proxy is asked with the whole address in the request line, while a direct request would
  // carry just "/echo". The made-up host is answered because the test server plays the proxy.
  EXPECT_EQ(echo.substr(0, echo.find('\n')), "GET http://www.probe.example/echo HTTP/1.1");

  // https through the tunnel: the name is checked against the test CA.
  setenv("https_proxy", proxy.c_str(), 1);
  setenv("SSL_CERT_FILE", Ca("ca.pem").c_str(), 1);
  echo = HttpRequest("https://www.probe.example/echo");
  EXPECT_EQ(echo.substr(0, echo.find('\n')), "GET /echo HTTP/1.1");

  // no_proxy sends 127.0.0.1 past a proxy that is not there.
  std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
  setenv("http_proxy", dead.c_str(), 1);
  int32_t status = 0;
  HttpRequest(Http("/echo"), {.status = &status});
  // The failure proves that the dead proxy was really used; without it, the success after setting
  // no_proxy would mean little.
  EXPECT_EQ(status, 0);
  setenv("no_proxy", "127.0.0.1", 1);
  HttpRequest(Http("/echo"), {.status = &status});
  EXPECT_EQ(status, 200);
}

TEST_F(HttpClient, ProxyCredentialsReachTheProxyOnly) {
  std::string proxy = "127.0.0.1:" + std::to_string(server->http);
  // Plain http: the proxy is the one that answers, and sees the credentials.
  std::string echo = HttpRequest("http://www.probe.example/echo",
                                 {.proxy = proxy, .proxyUser = "u", .proxyPassword = "p"});
  // "dTpw" is the Base64 form of "u:p", the user and password joined by a colon.
  EXPECT_NE(echo.find("\nProxy-Authorization: Basic dTpw\n"), std::string::npos) << echo;
  // https: the server behind the tunnel never sees them.
  setenv("SSL_CERT_FILE", Ca("ca.pem").c_str(), 1);
  int32_t status = 0;
  echo = HttpRequest("https://www.probe.example/echo",
                     {.status = &status, .proxy = proxy, .proxyUser = "u", .proxyPassword = "p"});
  EXPECT_EQ(status, 200);
  // Searched without a line feed in front, so the name is found anywhere in the echo.
  EXPECT_EQ(echo.find("Proxy-Authorization"), std::string::npos) << echo;
}

TEST_F(HttpClient, AGivenRequestObjectIsReused) {
  platform::HttpRequestObject request;
  int32_t status = 0;
  HttpRequest(Http("/status/404"), {.status = &status, .requestObject = &request});
  EXPECT_EQ(status, 404);
  std::string echo = HttpRequest(Http("/echo"), {.status = &status, .requestObject = &request});
  EXPECT_EQ(status, 200);
  // The object shows the latest answer; nothing of the 404 before it remains.
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(request.ResponseBody(), echo);

  // An address the object refuses leaves nothing of the request before: no
  // status, no page, and the previous address is not asked again.
  for (const char* refused : {"ftp://127.0.0.1/", "file:///etc/hostname", "", "not an address"}) {
    SCOPED_TRACE(refused);
    // A good request first, so that there is a status and a page which the refused address has to
    // clear.
    HttpRequest(Http("/echo"), {.status = &status, .requestObject = &request});
    ASSERT_EQ(status, 200);
    std::string headers = "untouched";
    EXPECT_EQ(HttpRequest(refused, {.responseHeaders = &headers, .status = &status,
                                    .requestObject = &request}),
              "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(headers, "");
    EXPECT_EQ(request.Status(), 0);
    EXPECT_EQ(request.ResponseBody(), "");
    // Sending again must fail too: the refused address left no earlier request ready to go out.
    EXPECT_FALSE(request.Send());
  }
}

TEST(HttpHelpers, HeaderNamesAndLines) {
  // Lines without a colon are dropped, the empty first one included. Only the first letter of each
  // part of a name is raised, so "content-TYPE" becomes "Content-TYPE", and values stay as they
  // are.
  EXPECT_EQ(NormalizeHeaderNames("\r\naccept: */*\r\nno colon\r\ncontent-TYPE: x\r\nx-a-b:1"),
            "Accept: */*\r\nContent-TYPE: x\r\nX-A-B:1");
  EXPECT_EQ(NormalizeHeaderNames("nothing here"), "");
  EXPECT_EQ(CapitalizeFirst("ab"), "Ab");
  EXPECT_EQ(CapitalizeFirst("1b"), "1b");
  EXPECT_EQ(HeaderLineName(" Referer : http://a:1/ "), "Referer");
  // The split is at the first colon, so the colons of the address survive.
  EXPECT_EQ(HeaderLineValue(" Referer : http://a:1/ "), "http://a:1/");
  EXPECT_EQ(HeaderLineValue("no colon"), "");
  // Full-width spaces trim like ASCII ones; a tab does not.
  EXPECT_EQ(TrimSpaces("\xA1\xA1 a\tb \xA1\xA1"), "a\tb");
  // A1 A1 made of a trail byte and a lead byte is not a space.
  EXPECT_EQ(TrimSpaces("\xB0\xA1\xA1\xA1"), "\xB0\xA1");
}

// The first row traced: b=3 replaces b=2, c is left out because its value is "deleted", and a=1
// follows the received cookies. Of two cookies with the same name in one list, the first stays.
TEST(HttpHelpers, MergeCookies) {
  struct Case {
    std::string sent, received, want;
  } cases[] = {
      {"a=1; b=2", "b=3; c=deleted", "b=3; a=1"},
      {"x=1; x=2;", "", "x=1"},
      {"", "y=1; y=1", "y=1"},
      {"", "", ""},
      {" a=1 ", "A=2", "A=2; a=1"},  // names compare with letter case
  };
  for (const auto& c : cases) {
    std::string cookies = c.sent;
    // The merged list is both returned and written back to the first argument.
    EXPECT_EQ(MergeCookies(cookies, c.received), c.want) << c.sent << " | " << c.received;
    EXPECT_EQ(cookies, c.want);
  }
  EXPECT_EQ(CookieName(" k = v "), "k");
  EXPECT_EQ(CookieName(" flag "), "flag");
  EXPECT_TRUE(CookieListHasName({"a=1", "b=2"}, "b"));
  EXPECT_FALSE(CookieListHasName({"a=1"}, "A"));
  // The first occurrence of an item fixes its place.
  EXPECT_EQ(UniqueListItems("a; b; a; c; b", "; "), "a; b; c");
}

}  // namespace
