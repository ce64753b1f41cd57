#include "app/ini_settings.h"

#include <climits>
#include <cstdio>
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

}  // namespace

Text ReadIniText(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, std::string_view defaultValue) {
  return platform::ReadProfileString(section, key, defaultValue, kIniReadBuffer, file);
}

bool WriteIniText(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, std::string_view value) {
  if (platform::WriteProfileString(section, key, value, file)) return true;
  // A setting that does not stick (a read-only config.ini, a full disk)
  // is worth a line where the reader can find it.
  std::fprintf(stderr, "Quirevale: cannot write %.*s of [%.*s] to %s\n", static_cast<int>(key.size()),
               key.data(), static_cast<int>(section.size()), section.data(), file.c_str());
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
