// RegExp: the regular-expression object the plug-ins' matcher runs on.
//
// Patterns are written in ECMAScript style and run by PCRE2 (8-bit, JIT) in
// UTF mode over UTF-8 text, so "." and classes see whole characters.
//   - "." matches anything but a line feed, always (newline convention LF);
//     there is no dot-all mode.
//   - ignoreCase, multiline ("^" and "$" also at line breaks) and global
//     (every match, not only the first) as the properties say; without
//     multiline "$" matches only at the very end.
//   - \uXXXX is a character (as in ECMAScript); a back reference to a group
//     that took no part matches the empty text.
//   - Global matching continues behind each match; behind an empty match it
//     moves on by one character, as ECMAScript does.
//
// A page that makes the engine backtrack without end must not hang the
// worker: each search for the next match stops after kMatchLimit steps of
// the engine, and a search that hits the limit counts as finding nothing
// more (the matches found before it are kept, limitHit() tells).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The matches of one Execute. Offsets are byte offsets into the UTF-8
// subject, which the collection keeps. Immutable once made, so matchers on
// several threads may share one.
class MatchCollection {
 public:
  static constexpr size_t kUnset = static_cast<size_t>(-1);

  size_t Count() const { return count_; }
  // Capturing groups of the pattern.
  int GroupCount() const { return groups_; }
  // Begin and end of group g (0: the whole match) of match i (0-based);
  // kUnset for both when the group took no part.
  size_t Begin(size_t i, int g) const { return offsets_[(i * (groups_ + 1) + g) * 2]; }
  size_t End(size_t i, int g) const { return offsets_[(i * (groups_ + 1) + g) * 2 + 1]; }
  // The text of group g of match i ("" when it took no part).
  std::string_view Text(size_t i, int g) const;
  const std::string& Subject() const { return subject_; }
  bool LimitHit() const { return limitHit_; }

 private:
  friend class RegExp;
  std::string subject_;
  int groups_ = 0;
  size_t count_ = 0;
  std::vector<size_t> offsets_;
  bool limitHit_ = false;
};

class RegExp {
 public:
  // Steps of the engine allowed for finding one match: far more than any
  // page of the sites needs, and a few tens of milliseconds with the JIT.
  static constexpr unsigned kMatchLimit = 10'000'000;

  RegExp();
  ~RegExp();
  RegExp(const RegExp&) = delete;
  RegExp& operator=(const RegExp&) = delete;

  void SetPattern(std::string_view utf8) { pattern_ = utf8; Invalidate(); }
  const std::string& Pattern() const { return pattern_; }
  void SetIgnoreCase(bool on) { ignoreCase_ = on; Invalidate(); }
  void SetMultiline(bool on) { multiline_ = on; Invalidate(); }
  void SetGlobal(bool on) { global_ = on; }
  bool IgnoreCase() const { return ignoreCase_; }
  bool Multiline() const { return multiline_; }
  bool Global() const { return global_; }

  // The matches over a UTF-8 subject (invalid UTF-8 finds nothing); null
  // when the pattern does not compile. knownValid: the caller vouches that
  // the subject is valid UTF-8 (made by the codec), so it is not checked.
  std::shared_ptr<const MatchCollection> Execute(std::string subjectUtf8, bool knownValid = false);
  // The subject with the matches (every one with global, else the first)
  // replaced; in the replacement $1..$99 stand for a group, $& for the
  // match, $` and $' for the text before and after it and $$ for "$".
  // False when the pattern does not compile.
  bool Replace(std::string subjectUtf8, std::string_view replacementUtf8, std::string& out,
               bool knownValid = false);

 private:
  struct Compiled;
  void Invalidate();
  Compiled* Compile();

  std::string pattern_;
  bool ignoreCase_ = false;
  bool multiline_ = false;
  bool global_ = false;
  // Matchers that share one object may run it from two threads.
  std::mutex lock_;
  std::unique_ptr<Compiled> compiled_;
  bool compileFailed_ = false;
};

}  // namespace platform
