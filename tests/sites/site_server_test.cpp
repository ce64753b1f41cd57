// The local sites' fault switches do what the plug-in tests rely on.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "local_sites.h"

namespace {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string location;  // where a redirect leads, not followed
};

size_t Append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Fetched Fetch(const std::string& url) {
  LocalSites& sites = LocalSites::Get();
  Fetched f;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, sites.CaFile().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  f.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
  if (char* location = nullptr; curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
                                location)
    f.location = location;
  curl_easy_cleanup(curl);
  return f;
}

const std::string kChapter = "https://www.tanglebrook.example/book/1001/3.html";

TEST(SiteServer, ServesTheSitesOverTheProxyWithTheTestCa) {
  LocalSites& sites = LocalSites::Get();
  const size_t mark = sites.LogMark();
  const Fetched f = Fetch("https://www.tanglebrook.example/modules/article/search.php?searchkey=%D3%EA&page=1");
  EXPECT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 200);
  // Addresses reach the log as the server received them, escapes untouched.
  const auto gets = sites.GetsSince(mark);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0], "https://www.tanglebrook.example/modules/article/search.php?searchkey=%D3%EA&page=1 200");

  EXPECT_NE(Fetch("https://www.example.com/").code, CURLE_OK) << "only the site hosts are served";
  EXPECT_EQ(Fetch("https://www.tanglebrook.example/no/such/page").status, 404);
}

TEST(SiteServer, FaultSwitches) {
  LocalSites& sites = LocalSites::Get();
  const Fetched whole = Fetch(kChapter);
  ASSERT_EQ(whole.status, 200);
  ASSERT_GT(whole.body.size(), 500u);

  struct Case {
    const char* kind;
    bool transferOk;
    long status;
    int bodyRule;  // 1 empty, 2 shorter, 3 same length but changed, 4 the page itself, -1 not checked
  } cases[] = {
      {"503", true, 503, -1},   {"404", true, 404, -1},      {"empty", true, 200, 1},
      {"truncate", true, 200, 2}, {"garble", true, 200, 3}, {"reset", false, 0, -1},
      {"cut", false, 200, -1},  {"status=500", true, 500, 4}, {"downgrade=302", true, 302, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(sites.AddFault(c.kind, kChapter, 1));
    const Fetched f = Fetch(kChapter);
    EXPECT_EQ(f.code == CURLE_OK, c.transferOk) << curl_easy_strerror(f.code);
    if (c.transferOk) {
      EXPECT_EQ(f.status, c.status);
    }
    if (c.bodyRule == 1) {
      EXPECT_TRUE(f.body.empty());
    }
    if (c.bodyRule == 2) {
      EXPECT_LT(f.body.size(), whole.body.size());
    }
    if (c.bodyRule == 3) {
      EXPECT_EQ(f.body.size(), whole.body.size());
      EXPECT_NE(f.body, whole.body);
    }
    if (c.bodyRule == 4) {
      EXPECT_EQ(f.body, whole.body);
    }
    // Only a downgrade leads anywhere, and there to plain http.
    EXPECT_EQ(f.location, std::string(c.kind).rfind("downgrade=", 0) == 0
                              ? "http://www.tanglebrook.example/book/1001/3.html"
                              : "");
    // The count was one: the next request is served normally again.
    const Fetched again = Fetch(kChapter);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, whole.body);
    ASSERT_TRUE(sites.Clear());
  }
}

TEST(SiteServer, CountsArePerAddressAndSlowAnswersWait) {
  LocalSites& sites = LocalSites::Get();
  const std::string other = "https://www.tanglebrook.example/book/1001/4.html";
  ASSERT_TRUE(sites.AddFault("503", "https://www.tanglebrook.example/book/1001/*.html", 2));
  for (const std::string& url : {kChapter, other}) {
    EXPECT_EQ(Fetch(url).status, 503);
    EXPECT_EQ(Fetch(url).status, 503);
    EXPECT_EQ(Fetch(url).status, 200);
  }
  ASSERT_TRUE(sites.Clear());

  ASSERT_TRUE(sites.AddFault("slow=1", kChapter, 1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch(kChapter).status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  ASSERT_TRUE(sites.Clear());
  for (const char* kind : {"melt", "status=", "status=99", "status=abc", "downgrade=200"})
    EXPECT_FALSE(sites.AddFault(kind, kChapter)) << kind << ": an unknown fault is refused";
}

// A test runner waits for a test program's output to close as well as for
// the program to end, and the server holds that output: it must stop with a
// program that dies without stopping it, even while a child of that program
// (with its output elsewhere) runs on.
TEST(SiteServer, StopsWithATestProgramThatDiesWhileAChildOfItRunsOn) {
  int hold[2], out[2];
  ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t probe = fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    dup2(hold[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execl(QV_LOCAL_SITES_PROBE, QV_LOCAL_SITES_PROBE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(hold[0]);
  close(out[1]);
  // Bounded beyond the server's own start bound; only a server that lives
  // on reaches it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  std::string output;
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) output.append(buf, static_cast<size_t>(n));
    closed = n == 0 || (n < 0 && errno != EINTR);
  }
  close(hold[1]);  // the child ends, and with it whatever it kept alive
  close(out[0]);
  int status = 0;
  waitpid(probe, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << output;
  EXPECT_NE(output.find("local sites probe: started"), std::string::npos) << output;
  EXPECT_TRUE(closed) << "the site server outlived its test program:\n" << output;
}

}  // namespace
