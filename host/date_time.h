// Date-time text and a wait that keeps the GUI responsive.
//
// A date-time is the automation date: days since 1899-12-30 00:00 as a
// double, the fraction being the time of day.
#pragma once

#include <optional>
#include <string_view>

#include "host/types.h"

using DateTime = double;

// Styles: 0 with 年月日时分秒, 1 "-" and ":", 2 "/", 3 no separators.
// Kinds: 1 date, 2 month and day, 3 time, 4 hour and minute, 5 minute and
// second, anything else date and time. Only the 12/24-hour clock follows
// the user's locale; no AM/PM marker is ever added.
Text TimeToText(std::optional<DateTime> time = std::nullopt, int style = 0, int kind = 0);

// 1 when the user's locale (LC_TIME from the environment) shows a 24-hour
// clock, else 0.
int LocaleUses24Hour();

// Formats with a date picture (yyyy yy y MM M dd d) and a time picture
// (hh h HH H mm m ss s); other characters are copied. A picture shorter than
// three characters is left out; so is a part longer than 49 bytes. ""
// when the date-time is outside 0100-01-01 .. 9999-12-31.
Text FormatDateTime(DateTime time, std::string_view datePicture, std::string_view timePicture,
                    bool force24 = false);

// Waits amount x unit (0 ms, 1 s, 2 min, 3 h, other values: that many ms).
// On a thread with a message pump the thread's events are served meanwhile.
// Always returns 1.
int WaitWithMessages(int amount, int unit = 0);

// The current local time as a date-time.
DateTime NowAsDateTime();

// Civil date and time of a date-time, the way the platform converts it
// (rounded to the second). False outside the range above.
struct CivilTime {
  int year, month, day, hour, minute, second;
};
bool DateTimeToCivil(DateTime time, CivilTime& out);
DateTime CivilToDateTime(const CivilTime& civil);
