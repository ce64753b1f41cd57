#include "platform/profile_file.h"
#include "platform/replacing_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Case-insensitive for ASCII letters only; a double-byte character is
// compared as it is, so its trail byte (which may look like a letter) is
// never folded.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80) {
      if (x != y) return false;
      if (i + 1 < a.size()) {
        ++i;
        if (a[i] != b[i]) return false;
      }
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// At most limit bytes of s, backing off one byte rather than splitting a
// double-byte character.
std::string CutToBuffer(std::string_view s, std::size_t bufferSize) {
  if (bufferSize == 0) return {};
  std::size_t limit = bufferSize - 1;
  if (s.size() <= limit) return std::string(s);
  std::size_t i = 0;
  while (i < limit) {
    std::size_t step = static_cast<unsigned char>(s[i]) >= 0x80 ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return std::string(s.substr(0, i));
}

// One line of the file without its line ending, and that ending.
struct Line {
  std::string_view text;
  std::string_view ending;
};

std::vector<Line> SplitLines(std::string_view data) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({data.substr(pos), {}});
      break;
    }
    std::size_t end = nl;
    if (end > pos && data[end - 1] == '\r') --end;
    lines.push_back({data.substr(pos, end - pos), data.substr(end, nl + 1 - end)});
    pos = nl + 1;
  }
  return lines;
}

// "[name]" (blanks allowed around it and the name) gives the name.
bool SectionName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  std::size_t close = line.find(']');
  name = Trim(close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
  return true;
}

// "key=value" gives both, trimmed. Comment lines and lines without "=" hold no key.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';') return false;
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// The file's bytes; a file that is not there reads as empty. False, with
// why, for one that is there and cannot be read. O_NONBLOCK: a FIFO in the
// file's place must not hang the caller; it is refused as not a regular
// file.
bool ReadWholeFile(const std::filesystem::path& file, std::string& data, std::string& why) {
  data.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    why = std::strerror(EISDIR);
  else if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else
    data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  while (why.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0)
      data.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      why = std::strerror(errno);
  }
  ::close(fd);
  return why.empty();
}

}  // namespace

std::string ReadProfileString(std::string_view section, std::string_view key,
                              std::string_view defaultValue, std::size_t bufferSize,
                              const std::filesystem::path& file, std::string* unreadable) {
  std::string_view def = defaultValue;
  while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.remove_suffix(1);

  std::string data, why;
  const bool ok = ReadWholeFile(file, data, why);
  if (unreadable) *unreadable = why;
  if (!ok) return CutToBuffer(def, bufferSize);

  bool inSection = false;
  for (const Line& line : SplitLines(data)) {
    std::string_view name;
    if (SectionName(line.text, name)) {
      // Only the first section of a name counts.
      if (inSection) break;
      inSection = NamesEqual(name, section);
      continue;
    }
    if (!inSection) continue;
    std::string_view k, v;
    if (!KeyLine(line.text, k, v) || !NamesEqual(k, key)) continue;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return CutToBuffer(v, bufferSize);
  }
  return CutToBuffer(def, bufferSize);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::filesystem::path& file) {
  std::string data, why;
  if (!ReadWholeFile(file, data, why)) return false;

  std::vector<Line> lines = SplitLines(data);
  const std::string_view newline = "\r\n";
  std::string keyLine = std::string(key) + "=" + std::string(value);

  // Where the section is, where its key is, and the line after its last
  // non-blank line (new keys go there, before any blank lines that part it
  // from the next section).
  std::size_t sectionAt = lines.size(), keyAt = lines.size(), insertAt = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionName(lines[i].text, name)) {
      if (sectionAt != lines.size()) break;
      if (NamesEqual(name, section)) {
        sectionAt = i;
        insertAt = i + 1;
      }
      continue;
    }
    if (sectionAt == lines.size()) continue;
    if (!Trim(lines[i].text).empty()) insertAt = i + 1;
    std::string_view k, v;
    if (keyAt == lines.size() && KeyLine(lines[i].text, k, v) && NamesEqual(k, key)) keyAt = i;
  }

  std::string out;
  out.reserve(data.size() + keyLine.size() + section.size() + 8);
  auto append = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      out.append(lines[i].text);
      out.append(lines[i].ending.empty() && i + 1 < lines.size() ? newline : lines[i].ending);
    }
  };
  auto ensureLineEnd = [&] {
    if (!out.empty() && out.back() != '\n') out.append(newline);
  };
  if (keyAt != lines.size()) {
    append(0, keyAt);
    out.append(keyLine);
    out.append(lines[keyAt].ending.empty() ? newline : lines[keyAt].ending);
    append(keyAt + 1, lines.size());
  } else if (sectionAt != lines.size()) {
    append(0, insertAt);
    ensureLineEnd();
    out.append(keyLine).append(newline);
    append(insertAt, lines.size());
  } else {
    append(0, lines.size());
    ensureLineEnd();
    out.append("[").append(section).append("]").append(newline);
    out.append(keyLine).append(newline);
  }

  return ReplaceFileAtomically(file, out);
}

}  // namespace platform
