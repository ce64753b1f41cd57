// Starts the local site server (tests/sites/site_server.py) for a test
// program and points this process's proxy and CA variables at it, so that
// every HTTP request the plug-ins make goes to 127.0.0.1.
#pragma once

#include <string>
#include <vector>

class LocalSites {
 public:
  // The one server of this test program, started on first use; a failure to
  // start is fatal (the tests cannot mean anything without it).
  static LocalSites& Get();

  ~LocalSites();
  LocalSites(const LocalSites&) = delete;
  LocalSites& operator=(const LocalSites&) = delete;

  int Port() const { return port_; }
  const std::string& CaFile() const { return caFile_; }

  // A control request to the server, e.g. "/control/fault?kind=503&url=...".
  // True when the server answered 200. Every wait is bounded: a server that
  // does not answer gives false and a line on standard error, and so does
  // every later request without waiting again.
  bool Control(const std::string& pathAndQuery, const std::string* postBody = nullptr);
  // Adds a fault: kind as on the command line ("503", "slow=1.5", ...), a URL
  // pattern with * wildcards, and how many requests of each address get it
  // (0: all).
  bool AddFault(const std::string& kind, const std::string& pattern, int count = 0);
  // Serves exactly these bytes (with this status) at the address until the
  // next Clear.
  bool SetPage(const std::string& url, const std::string& body, int status = 200,
               const std::string& contentType = "text/html");
  // A table row's arrangement: the fault when one is named, else the page.
  bool FaultOrPage(const char* fault, const std::string& url, const std::string& page) {
    return fault ? AddFault(fault, url) : SetPage(url, page);
  }
  // Drops every fault, count and set page.
  bool Clear() { return Control("/control/clear"); }

  // The request log: a mark to read from, and the lines written after it,
  // each "<seconds> <METHOD> <URL> <outcome>".
  size_t LogMark() const;
  std::vector<std::string> LogSince(size_t mark) const;
  // Only the GET lines after the mark, as "<URL> <outcome>".
  std::vector<std::string> GetsSince(size_t mark) const;
  // The most GET requests of addresses starting with `prefix` that the
  // server was answering at once after the mark (from the GET and DONE
  // lines).
  int PeakInFlightSince(size_t mark, const std::string& prefix) const;
  // The seconds field of each GET line after the mark.
  std::vector<double> GetTimesSince(size_t mark) const;

 private:
  LocalSites() = default;
  bool Start();
  void Stop();
  void DumpServerThreads();

  int pid_ = -1;
  int stdinPipe_ = -1;
  int port_ = 0;
  std::string dir_, caFile_, logFile_;
  std::string unanswered_;  // why the server is taken for stuck, once it is
};

// Percent-encodes every byte of a control query value.
std::string ControlEscape(const std::string& value);
