#include "app/ini_settings.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/codepage.h"
#include "platform/profile_file.h"

namespace {

// Leading integer with an optional sign; too many digits saturate rather
// than overflow.
int LeadingInteger(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

// The settings files that were there but could not be read in this run
// (lexically normal). The run goes on with the defaults, not with what the
// file holds; like book.dat, such a file is left exactly as it is until the
// next start, whatever becomes of it meanwhile.
std::mutex g_unreadableLock;
std::set<std::filesystem::path> g_unreadable;

bool FoundUnreadable(const std::filesystem::path& file) {
  std::lock_guard lock(g_unreadableLock);
  return g_unreadable.count(file.lexically_normal()) != 0;
}

}  // namespace

Text ReadIniText(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, std::string_view defaultValue) {
  std::string why;
  Text value = platform::ReadProfileString(section, key, defaultValue, kIniReadBuffer, file, &why);
  if (!why.empty()) {
    std::lock_guard lock(g_unreadableLock);
    // Said once: a window reads a dozen settings.
    if (g_unreadable.insert(file.lexically_normal()).second)
      std::fprintf(stderr, "Quirevale: cannot read %s: %s; the default settings are used, and the file is "
                   "not written in this run\n", file.c_str(), why.c_str());
  }
  return value;
}

bool WriteIniText(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, std::string_view value) {
  const bool refused = FoundUnreadable(file);
  if (!refused && platform::WriteProfileString(section, key, value, file)) return true;
  // A setting that does not stick (a read-only config.ini, a full disk)
  // is worth a line where the reader can find it.
  std::fprintf(stderr, "Quirevale: cannot write %.*s of [%.*s] to %s%s\n", static_cast<int>(key.size()),
               key.data(), static_cast<int>(section.size()), section.data(), file.c_str(),
               refused ? ": it could not be read in this run" : "");
  return false;
}

int ReadIniInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
               int defaultValue) {
  return LeadingInteger(ReadIniText(file, section, key, std::to_string(defaultValue)));
}

bool WriteIniInt(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, int value) {
  return WriteIniText(file, section, key, std::to_string(value));
}

bool ReadIniBool(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, bool defaultValue) {
  Text v = ReadIniText(file, section, key, defaultValue ? "true" : "false");
  static const Text kTrueChinese = platform::Utf8ToGbk("真");
  return v == "true" || v == kTrueChinese;
}

bool WriteIniBool(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, bool value) {
  return WriteIniText(file, section, key, value ? "true" : "false");
}
