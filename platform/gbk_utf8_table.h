// GBK <-> UTF-8 for the regular expressions, which convert whole pages one
// way and thousands of small groups the other way. They give exactly what
// platform::GbkToUtf8 and platform::Utf8ToGbk give, but look double-byte
// characters up in tables made once from the codec instead of running the
// codec over every text.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Always valid UTF-8, like the codec's.
std::string GbkToUtf8Fast(std::string_view gbk);
std::string Utf8ToGbkFast(std::string_view utf8);

}  // namespace platform
