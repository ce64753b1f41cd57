// Settings files in the classic INI form ("[Section]" lines and "key=value"
// lines), read and written the way the Windows profile functions do it.
//
// The files are GBK bytes. Section and key names compare without regard to
// the case of ASCII letters (a GBK trail byte is never folded). Writing
// rewrites only the line it changes: comments, blank lines, unknown sections
// and the line endings of the other lines stay as they were.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The value of `key` in `section`, as a buffer of `bufferSize` bytes would
// receive it: at most bufferSize - 1 bytes, never ending in half a
// double-byte character. Surrounding blanks are dropped, and one pair of
// matching quotes around the value too. A missing file, section or key gives
// `defaultValue` without its trailing blanks, cut the same way.
//
// Only a regular file (or a link to one) is read. One that is there but
// cannot be read (no read permission, a loop of links, a directory, a FIFO,
// which never makes the reader wait) gives the default too, and `unreadable`
// (when given) receives why; it is left empty when the file was read or is
// not there.
std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t bufferSize,
                              const std::filesystem::path& file, std::string* unreadable = nullptr);

// Sets `key` in `section` to `value`, creating the file, the section or the
// key when missing. The file is replaced as a whole (written beside it, then
// renamed over it), so a failed write leaves the old file intact. False when
// the file cannot be read (as above: it is then left as it is) or written.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::filesystem::path& file);

}  // namespace platform
