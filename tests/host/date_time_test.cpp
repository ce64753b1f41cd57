/*
 * Checks the conversion of day-count times to text and back, and the wait that keeps a message
 * pump served. Times are built from calendar fields with At, and expected Chinese text goes
 * through G so that it is compared as GBK bytes. The clock style comes from LC_ALL, which the
 * whole process shares, so the tests that depend on it hold a LocaleScope while they convert.
 */
#include "host/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "host/message_pump.h"
#include "platform/codepage.h"

namespace {

std::string G(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// Sets LC_ALL for the scope of one test; the 12-hour locale must exist
// (the set-up script generates it).
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) {
    const char* old = std::getenv("LC_ALL");
    had_ = old != nullptr;
    // The value is copied before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    if (had_) old_ = old;
    setenv("LC_ALL", name, 1);
  }
  ~LocaleScope() {
    if (had_) setenv("LC_ALL", old_.c_str(), 1);
    else unsetenv("LC_ALL");
  }

 private:
  // Tells an unset LC_ALL from an empty one, so the destructor can remove the variable instead of
  // leaving it set to "".
  bool had_ = false;
  std::string old_;
};

DateTime At(int y, int mo, int d, int h, int mi, int s) { return CivilToDateTime({y, mo, d, h, mi, s}); }

}  // namespace

TEST(DateTime, LocaleClock) {
  {
    LocaleScope l("C.UTF-8");
    EXPECT_EQ(LocaleUses24Hour(), 1);
  }
  {
    LocaleScope l("en_US.UTF-8");
    EXPECT_EQ(LocaleUses24Hour(), 0) << "en_US.UTF-8 missing? run scripts/setup.sh";
  }
}

TEST(DateTime, TimeToTextStylesAndKinds) {
  const DateTime morning = At(2020, 8, 17, 9, 5, 3);
  // Exactly twelve hours after morning: on a 12-hour clock both read 09:05:03, so only the locale
  // can explain a difference.
  const DateTime evening = At(2020, 8, 17, 21, 5, 3);
  struct Case {
    const char* locale;
    DateTime time;
    int style, kind;
    std::string want;
  } cases[] = {
      {"C.UTF-8", morning, 0, 0, G("2020年08月17日 09时05分03秒")},
      {"C.UTF-8", morning, 1, 1, "2020-08-17"},
      {"C.UTF-8", morning, 1, 0, "2020-08-17 09:05:03"},
      {"C.UTF-8", morning, 2, 0, "2020/08/17 09/05/03"},
      {"C.UTF-8", morning, 3, 0, "20200817090503"},
      {"C.UTF-8", morning, 0, 2, G("08月17日")},
      {"C.UTF-8", morning, 3, 2, "0817"},
      {"C.UTF-8", evening, 1, 3, "21:05:03"},
      {"en_US.UTF-8", evening, 1, 3, "09:05:03"},  // 12-hour clock, no AM/PM
      {"en_US.UTF-8", At(2020, 8, 17, 0, 7, 0), 1, 4, "12:07"},
      {"C.UTF-8", evening, 0, 4, G("21时05分")},
      {"C.UTF-8", evening, 1, 5, "05:03"},
      {"C.UTF-8", morning, 7, 1, G("2020年08月17日")},   // bad style counts as 0
      {"C.UTF-8", morning, -1, 1, G("2020年08月17日")},
      {"C.UTF-8", morning, 1, 9, "2020-08-17 09:05:03"},  // unknown kind: date and time
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so LC_ALL is put back before the next case sets its own.
    LocaleScope l(c.locale);
    EXPECT_EQ(TimeToText(c.time, c.style, c.kind), c.want) << c.locale << " " << c.style << "/" << c.kind;
  }
}

TEST(DateTime, TimeToTextWithoutTimeIsNow) {
  LocaleScope l("C.UTF-8");
  // The clock may tick over to the next second during the call, so it is read on both sides and
  // either reading is accepted.
  DateTime before = NowAsDateTime();
  Text now = TimeToText(std::nullopt, 3, 0);
  DateTime after = NowAsDateTime();
  EXPECT_TRUE(now == TimeToText(before, 3, 0) || now == TimeToText(after, 3, 0)) << now;
}

TEST(DateTime, FormatDateTimePictures) {
  // The fields all differ, so swapping MM (03) and mm (06) would show. The date and time parts are
  // joined with nothing between them; a gap has to come from the picture, as in "[yyyy] ".
  const DateTime t = At(2021, 3, 4, 15, 6, 7);
  struct Case {
    const char* date;
    const char* time;
    bool force24;
    std::string want;
  } cases[] = {
      {"yyyy-MM-dd", "HH:mm:ss", false, "2021-03-04" "15:06:07"},
      {"yy", "HH:mm", false, "15:06"},              // a two-character picture is left out
      {"d/M/yy", "h:m:s", false, "4/3/21" "3:6:7"},
      {"", "hh:mm", true, "15:06"},                 // force24 turns hh into the 24-hour clock
      {"yyyy", "hh", false, "2021"},
      {"[yyyy] ", "", false, "[2021] "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(t, c.date, c.time, c.force24), c.want) << c.date;
  // A part that does not fit 50 bytes comes out empty.
  EXPECT_EQ(FormatDateTime(t, std::string(60, 'x'), "HH:mm"), "15:06");
}

TEST(DateTime, ConversionRange) {
  // Day 0 is 1899-12-30. The first day accepted is -657434 and the last 2958465, with its
  // fraction; one day beyond either end gives empty text, as does NaN.
  EXPECT_EQ(FormatDateTime(-657434.0, "yyyy-MM-dd", "HH:mm:ss"), "0100-01-01" "00:00:00");
  EXPECT_EQ(FormatDateTime(-657435.0, "yyyy-MM-dd", ""), "");
  EXPECT_EQ(FormatDateTime(2958465.5, "yyyy-MM-dd", "HH:mm"), "9999-12-31" "12:00");
  EXPECT_EQ(FormatDateTime(2958466.0, "yyyy-MM-dd", ""), "");
  EXPECT_EQ(FormatDateTime(std::nan(""), "yyyy-MM-dd", ""), "");
  // Before 1899-12-30 the fraction still counts forward within the day.
  EXPECT_EQ(FormatDateTime(-1.25, "yyyy-MM-dd ", "HH:mm"), "1899-12-29 06:00");
  EXPECT_EQ(FormatDateTime(0.0, "yyyy-MM-dd ", "HH:mm:ss"), "1899-12-30 00:00:00");
  // A tenth of a second before midnight rounds to the nearest second and carries into the next
  // date; cutting it off would give 1899-12-30 23:59:59.
  EXPECT_EQ(FormatDateTime(1.0 - 0.1 / 86400, "yyyy-MM-dd ", "HH:mm:ss"), "1899-12-31 00:00:00");
  // The way back: six hours are 0.25 of a day, taken from -1 and not added to it, which would give
  // -0.75.
  EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6, 0, 0), -1.25);
}

TEST(WaitWithMessages, Durations) {
  using namespace std::chrono;
  struct Case {
    int amount, unit;
    // Unit 0 counts milliseconds and unit 1 seconds; a larger unit is a length in milliseconds, so
    // 2 of 250 make 500. A negative amount returns at once, still with 1.
    long long ms;
  } cases[] = {{100, 0, 100}, {1, 1, 1000}, {2, 250, 500}, {0, 1, 0}, {-5, 0, 0}};
  for (const auto& c : cases) {
    auto start = steady_clock::now();
    EXPECT_EQ(WaitWithMessages(c.amount, c.unit), 1);
    long long took = duration_cast<milliseconds>(steady_clock::now() - start).count();
    EXPECT_GE(took, c.ms) << c.amount << "x" << c.unit;
    // The lower bound is exact, while the upper one leaves two seconds for a busy machine to wake
    // the thread late.
    EXPECT_LT(took, c.ms + 2000) << c.amount << "x" << c.unit;
  }
}

TEST(WaitWithMessages, ServesThePumpOfItsThread) {
  // Static, so the lambda can write it without a capture.
  static long long served = 0;
  MessagePump pump;
  pump.waitServing = [](int64_t ms) {
    served = ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  SetThreadMessagePump(&pump);
  WaitWithMessages(3, 10);
  // The pump is a local, so it is unregistered before it goes out of scope; otherwise the thread
  // would keep a pointer to a dead object.
  SetThreadMessagePump(nullptr);
  EXPECT_EQ(served, 30);
  // Another thread has no pump and just sleeps.
  std::thread([] { EXPECT_EQ(ThreadMessagePump(), nullptr); }).join();
}
