// Reading and writing numbers and flags in "config.ini".
//
// A file that is there but cannot be read (see platform::ReadProfileString)
// reads as the defaults, with a line on standard error, and is written no
// more in this run: every later write gives false and a line too. A file
// that is not there is no such file: the first write creates it.
#pragma once

#include <filesystem>
#include <string_view>

#include "host/types.h"

// Profile reads use a buffer of this many bytes, so a longer value is cut.
constexpr std::size_t kIniReadBuffer = 10240;

// The leading decimal integer (optional sign, digits) of the stored text;
// a stored text without one reads as 0, a missing key as the default.
int ReadIniInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
               int defaultValue);
bool WriteIniInt(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, int value);
// True exactly for a stored "true" or "真"; a missing key gives the default.
bool ReadIniBool(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, bool defaultValue = false);
bool WriteIniBool(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, bool value);

// A text value as it is stored.
Text ReadIniText(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, std::string_view defaultValue = {});
bool WriteIniText(const std::filesystem::path& file, std::string_view section,
                  std::string_view key, std::string_view value);
