#include "local_sites.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef QV_PYTHON
#define QV_PYTHON "python3"
#endif
#ifndef QV_SITE_SERVER
#error "QV_SITE_SERVER must name tests/sites/site_server.py"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Bounds on every wait on the server. They only end a wait that would
// otherwise never end, so they are far beyond what a loaded machine needs.
constexpr auto kStartBound = std::chrono::seconds(120);
constexpr auto kAnswerBound = std::chrono::seconds(60);
constexpr auto kStopBound = std::chrono::seconds(30);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for the socket to be ready for `events`; false when the deadline
// passed first.
bool Ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was killed by ") + strsignal(WTERMSIG(status));
  return "ended";
}

}  // namespace

LocalSites& LocalSites::Get() {
  static LocalSites* sites = [] {
    auto* s = new LocalSites();
    if (!s->Start()) {
      // Not left running: it holds our standard output, and a test runner
      // waits for that to close as well as for us to end.
      s->Stop();
      std::fprintf(stderr, "local sites: the site server did not start\n");
      std::exit(2);
    }
    // Stopped at exit; the server also stops by itself when our end of its
    // standard input closes, so a crashed test leaves nothing behind.
    std::atexit([] { Get().Stop(); });
    return s;
  }();
  return *sites;
}

LocalSites::~LocalSites() { Stop(); }

bool LocalSites::Start() {
  char templ[] = "/tmp/quirevale-sites-XXXXXX";
  if (!mkdtemp(templ)) return false;
  dir_ = templ;
  caFile_ = dir_ + "/ca.pem";
  logFile_ = dir_ + "/requests.log";
  const std::string portFile = dir_ + "/port";

  // Close-on-exec: the server's only way to learn that we have gone is the
  // end of this pipe, so no other child of ours may keep its writing end.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Only what is safe between fork and exec. A copy made by dup2 is kept
    // across exec; the pipe's own descriptors are not.
    if (fds[0] == 0)
      fcntl(0, F_SETFD, 0);
    else
      dup2(fds[0], 0);
    execlp(QV_PYTHON, QV_PYTHON, QV_SITE_SERVER, "--port-file", portFile.c_str(), "--ca-out",
           caFile_.c_str(), "--log", logFile_.c_str(), "--watch-stdin", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  stdinPipe_ = fds[1];

  // The port file is written once the server listens, so its port is the
  // event to wait for; the bound only ends a start that is stuck.
  const auto deadline = Clock::now() + kStartBound;
  while (port_ == 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::fprintf(stderr, "local sites: the site server %s before it was ready\n", Describe(status).c_str());
      return false;
    }
    port_ = std::atoi(ReadFile(portFile).c_str());
    if (port_ != 0) break;
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "local sites: the site server wrote no port within %lld s\n",
                   static_cast<long long>(kStartBound.count()));
      DumpServerThreads();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const std::string proxy = "http://127.0.0.1:" + std::to_string(port_);
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  setenv("http_proxy", proxy.c_str(), 1);
  setenv("https_proxy", proxy.c_str(), 1);
  setenv("HTTPS_PROXY", proxy.c_str(), 1);
  setenv("SSL_CERT_FILE", caFile_.c_str(), 1);
  return Control("/control/ping");
}

void LocalSites::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + kStopBound;
    pid_t ended;
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
      std::fprintf(stderr, "local sites: the site server did not stop within %lld s of SIGTERM\n",
                   static_cast<long long>(kStopBound.count()));
      DumpServerThreads();
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (stdinPipe_ >= 0) {
    close(stdinPipe_);
    stdinPipe_ = -1;
  }
  if (!dir_.empty()) {
    for (const char* name : {"/ca.pem", "/requests.log", "/port"}) unlink((dir_ + name).c_str());
    rmdir(dir_.c_str());
    dir_.clear();
  }
}

void LocalSites::DumpServerThreads() {
  // The server writes every thread's stack to our standard error on SIGUSR1;
  // a moment for it, as a SIGKILL may come next and would cut it short.
  if (pid_ <= 0 || kill(pid_, SIGUSR1) != 0) return;
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

bool LocalSites::Control(const std::string& pathAndQuery, const std::string* postBody) {
  if (!unanswered_.empty()) {
    // One wait without an answer is enough: waiting again for every later
    // switch would only run the test into its runner's time-out.
    std::fprintf(stderr, "local sites: %s not sent: %s\n", pathAndQuery.c_str(), unanswered_.c_str());
    return false;
  }
  std::string request = (postBody ? "POST " : "GET ") + pathAndQuery +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (postBody) request += "Content-Length: " + std::to_string(postBody->size()) + "\r\n";
  request += "\r\n";
  if (postBody) request += *postBody;

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Each step waits on the server at most until this deadline.
  const auto deadline = Clock::now() + kAnswerBound;
  const char* failed = nullptr;  // the step that did not come about
  bool timedOut = false;
  auto waitFor = [&](short events, const char* step) {
    if (Ready(fd, events, deadline)) return true;
    failed = step;
    timedOut = true;
    return false;
  };
  int error = 0;
  socklen_t length = sizeof error;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    failed = "connection refused";
  } else if (waitFor(POLLOUT, "no connection") &&
             (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)) {
    failed = "connection refused";
  }
  for (size_t sent = 0; !failed && sent < request.size();) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0)
      sent += static_cast<size_t>(n);
    else if (n < 0 && (errno == EAGAIN || errno == EINTR))
      waitFor(POLLOUT, "the request not taken");
    else
      failed = "the connection broke";
  }
  // The answer is all that comes before the server closes its end (or
  // resets it).
  std::string reply;
  for (char buf[1024]; !failed;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0)
      reply.append(buf, static_cast<size_t>(n));
    else if (n < 0 && (errno == EAGAIN || errno == EINTR))
      waitFor(POLLIN, "no answer");
    else
      break;
  }
  close(fd);
  if (failed) {
    std::string why = failed;
    if (timedOut) why += " within " + std::to_string(kAnswerBound.count()) + " s";
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why += "; the site server " + Describe(status);
    }
    std::fprintf(stderr, "local sites: %s: %s\n", pathAndQuery.c_str(), why.c_str());
    if (timedOut) {
      unanswered_ = "the site server did not answer " + pathAndQuery + " (" + why + ")";
      DumpServerThreads();
    }
    return false;
  }
  return reply.rfind("HTTP/1.1 200", 0) == 0 || reply.rfind("HTTP/1.0 200", 0) == 0;
}

std::string ControlEscape(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool LocalSites::AddFault(const std::string& kind, const std::string& pattern, int count) {
  std::string q = "/control/fault?kind=" + ControlEscape(kind) + "&url=" + ControlEscape(pattern);
  if (count > 0) q += "&count=" + std::to_string(count);
  return Control(q);
}

bool LocalSites::SetPage(const std::string& url, const std::string& body, int status,
                         const std::string& contentType) {
  return Control("/control/page?url=" + ControlEscape(url) + "&status=" + std::to_string(status) +
                     "&type=" + ControlEscape(contentType),
                 &body);
}

size_t LocalSites::LogMark() const { return ReadFile(logFile_).size(); }

std::vector<std::string> LocalSites::LogSince(size_t mark) const {
  const std::string all = ReadFile(logFile_);
  std::vector<std::string> lines;
  std::istringstream in(mark < all.size() ? all.substr(mark) : std::string());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> LocalSites::GetsSince(size_t mark) const {
  std::vector<std::string> out;
  for (const std::string& line : LogSince(mark)) {
    const size_t at = line.find(" GET ");
    if (at != std::string::npos) out.push_back(line.substr(at + 5));
  }
  return out;
}

int LocalSites::PeakInFlightSince(size_t mark, const std::string& prefix) const {
  int now = 0, peak = 0;
  for (const std::string& line : LogSince(mark)) {
    for (const char* method : {" GET ", " DONE "}) {
      const size_t at = line.find(method);
      if (at == std::string::npos || line.compare(at + std::strlen(method), prefix.size(), prefix) != 0)
        continue;
      now += method[1] == 'G' ? 1 : -1;
      if (now > peak) peak = now;
    }
  }
  return peak;
}

std::vector<double> LocalSites::GetTimesSince(size_t mark) const {
  std::vector<double> out;
  for (const std::string& line : LogSince(mark))
    if (line.find(" GET ") != std::string::npos) out.push_back(std::atof(line.c_str()));
  return out;
}
