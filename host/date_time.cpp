#include "host/date_time.h"

#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <thread>

#include "host/message_pump.h"
#include "platform/codepage.h"

namespace {

constexpr double kFirstDay = -657434.0;   // 0100-01-01
constexpr double kPastLastDay = 2958466.0;  // 10000-01-01

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

const long long kEpochOffset = DaysFromCivil(1899, 12, 30);  // days 1970 -> 1899-12-30

struct Pictures {
  std::string date;
  std::string time;
};

// The pictures in GBK (the source file is UTF-8), converted once.
const Pictures& PicturesFor(int style, int kind) {
  static const Pictures utf8[6][4] = {
      // date and time
      {{"yyyy年MM月dd日 ", "hh时mm分ss秒"}, {"yyyy-MM-dd ", "hh:mm:ss"}, {"yyyy/MM/dd ", "hh/mm/ss"}, {"yyyyMMdd", "hhmmss"}},
      // 1: date only
      {{"yyyy年MM月dd日", ""}, {"yyyy-MM-dd", ""}, {"yyyy/MM/dd", ""}, {"yyyyMMdd", ""}},
      // 2: month and day
      {{"MM月dd日", ""}, {"MM-dd", ""}, {"MM/dd", ""}, {"MMdd", ""}},
      // 3: time only
      {{"", "hh时mm分ss秒"}, {"", "hh:mm:ss"}, {"", "hh/mm/ss"}, {"", "hhmmss"}},
      // 4: hour and minute
      {{"", "hh时mm分"}, {"", "hh:mm"}, {"", "hh/mm"}, {"", "hhmm"}},
      // 5: minute and second
      {{"", "mm分ss秒"}, {"", "mm:ss"}, {"", "mm/ss"}, {"", "mmss"}},
  };
  static const auto gbk = [] {
    std::array<std::array<Pictures, 4>, 6> t;
    for (int k = 0; k < 6; ++k)
      for (int st = 0; st < 4; ++st)
        t[k][st] = {platform::Utf8ToGbk(utf8[k][st].date), platform::Utf8ToGbk(utf8[k][st].time)};
    return t;
  }();
  if (style < 0 || style > 3) style = 0;
  if (kind < 1 || kind > 5) kind = 0;
  return gbk[kind][style];
}

void AppendNumber(std::string& out, int value, int minDigits) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < minDigits) out.append(minDigits - digits.size(), '0');
  out += digits;
}

// Length of the run of `c` starting at i.
size_t RunLength(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && s[j] == s[i]) ++j;
  return j - i;
}

// Walks a picture: a double-byte character is copied whole, and each run of
// one letter goes to `field`, which appends the value or, for a letter that
// is no field, the run itself.
template <typename Field>
std::string FormatPicture(std::string_view picture, Field field) {
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    if (platform::IsGbkLeadByte(static_cast<unsigned char>(picture[i])) && i + 1 < picture.size()) {
      out.append(picture.substr(i, 2));
      i += 2;
      continue;
    }
    size_t run = RunLength(picture, i);
    field(out, picture[i], run);
    i += run;
  }
  return out;
}

std::string FormatDatePart(std::string_view picture, const CivilTime& t) {
  return FormatPicture(picture, [&](std::string& out, char c, size_t run) {
    if (c == 'y') {
      if (run >= 3) AppendNumber(out, t.year, 4);
      else AppendNumber(out, t.year % 100, run == 2 ? 2 : 1);
    } else if (c == 'M') {
      AppendNumber(out, t.month, run >= 2 ? 2 : 1);
    } else if (c == 'd') {
      AppendNumber(out, t.day, run >= 2 ? 2 : 1);
    } else {
      out.append(run, c);
    }
  });
}

std::string FormatTimePart(std::string_view picture, const CivilTime& t, bool force24) {
  return FormatPicture(picture, [&](std::string& out, char c, size_t run) {
    int width = run >= 2 ? 2 : 1;
    if (c == 'h') {
      int h = t.hour;
      if (!force24) {
        h %= 12;
        if (h == 0) h = 12;
      }
      AppendNumber(out, h, width);
    } else if (c == 'H') {
      AppendNumber(out, t.hour, width);
    } else if (c == 'm') {
      AppendNumber(out, t.minute, width);
    } else if (c == 's') {
      AppendNumber(out, t.second, width);
    } else {
      out.append(run, c);
    }
  });
}

}  // namespace

bool DateTimeToCivil(DateTime time, CivilTime& out) {
  if (!(time >= kFirstDay && time < kPastLastDay)) return false;  // also rejects NaN
  // The whole part is the day; the fraction is the time of that day, counted
  // forward even for dates before 1899-12-30 (-1.25 is 1899-12-29 06:00).
  double dayPart = std::trunc(time);
  double fraction = std::fabs(time - dayPart);
  long long day = static_cast<long long>(dayPart);
  long long seconds = std::llround(fraction * 86400.0);
  if (seconds >= 86400) {  // 23:59:59.5 or later rounds into the next day
    seconds -= 86400;
    day += 1;
  }
  CivilFromDays(day + kEpochOffset, out.year, out.month, out.day);
  if (out.year > 9999) return false;
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  return true;
}

DateTime CivilToDateTime(const CivilTime& c) {
  long long day = DaysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) - kEpochOffset;
  double fraction = (c.hour * 3600.0 + c.minute * 60.0 + c.second) / 86400.0;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

DateTime NowAsDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilToDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec});
}

int LocaleUses24Hour() {
  // Opening a locale reads its data files, and search pages ask once per
  // row: remember the answer for the environment it was read under.
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "\x01");  // "unset" differs from ""
  };
  std::string key = env("LC_ALL") + '\0' + env("LC_TIME") + '\0' + env("LANG");
  thread_local std::string cachedKey;
  thread_local int cached = -1;
  if (cached >= 0 && key == cachedKey) return cached;

  int result = 1;  // the C locale's clock is 24-hour
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (loc != static_cast<locale_t>(nullptr)) {
    const char* fmt = nl_langinfo_l(T_FMT, loc);
    std::string f = fmt ? fmt : "";
    freelocale(loc);
    // %I, %l and %r show the 12-hour clock; everything else (%H, %k, %R, %T) 24.
    if (f.find("%I") != std::string::npos || f.find("%l") != std::string::npos ||
        f.find("%r") != std::string::npos)
      result = 0;
  }
  cachedKey = std::move(key);
  cached = result;
  return result;
}

Text FormatDateTime(DateTime time, std::string_view datePicture, std::string_view timePicture,
                    bool force24) {
  CivilTime t{};
  if (!DateTimeToCivil(time, t)) return Text();
  constexpr size_t kBuffer = 50;  // the part and its terminating zero must fit
  std::string date, clock;
  if (datePicture.size() >= 3) {
    date = FormatDatePart(datePicture, t);
    if (date.size() + 1 > kBuffer) date.clear();
  }
  if (timePicture.size() >= 3) {
    clock = FormatTimePart(timePicture, t, force24);
    if (clock.size() + 1 > kBuffer) clock.clear();
  }
  return date + clock;
}

Text TimeToText(std::optional<DateTime> time, int style, int kind) {
  DateTime when = time ? *time : NowAsDateTime();
  const Pictures& p = PicturesFor(style, kind);
  const std::string& datePicture = p.date;
  std::string timePicture = p.time;
  if (LocaleUses24Hour() == 1) {
    for (size_t pos = 0; (pos = timePicture.find("hh", pos)) != std::string::npos; pos += 2)
      timePicture.replace(pos, 2, "HH");
  }
  return FormatDateTime(when, datePicture, timePicture);
}

int WaitWithMessages(int amount, int unit) {
  long long perAmount;
  switch (unit) {
    case 0: perAmount = 1; break;
    case 1: perAmount = 1000; break;
    case 2: perAmount = 60000; break;
    case 3: perAmount = 3600000; break;
    default: perAmount = unit; break;
  }
  long long total = static_cast<long long>(amount) * perAmount;
  if (total <= 0) return 1;
  const MessagePump* pump = ThreadMessagePump();
  if (pump && pump->waitServing) {
    pump->waitServing(total);
    return 1;
  }
  // No pump on this thread: a plain sleep to a fixed deadline.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total);
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
  return 1;
}
