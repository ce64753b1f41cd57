// GBK <-> UTF-8 for the regular expressions (and GBK -> UTF-16 for chapters), which convert whole pages one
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
// What GbkToUtf16 gives, written to `out` (room for gbk.size() units: a
// byte never gives more than one); the number of units written. For long
// texts shown on the GUI thread, straight into the widget's string.
size_t GbkToUtf16Fast(std::string_view gbk, char16_t* out);
std::string Utf8ToGbkFast(std::string_view utf8);

}  // namespace platform
