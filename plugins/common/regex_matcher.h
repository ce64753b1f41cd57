// RegexMatcher: one pattern run over one GBK subject, with the matches kept
// and read back by 1-based match and group numbers.
//
//   RegexMatcherPtr m(RegexMatcher::Construct());
//   if (m->Execute(rowPattern, page))          // case-insensitive, multiline, global
//     for (int32_t i = 1; i <= m->MatchCount(); ++i)
//       item.Url = m->SubMatchText(i, 1);
//
// Patterns are ECMAScript-style as the site rules write them (classes,
// \d \s \S, greedy and lazy quantifiers, alternation, numbered groups); "."
// never matches a line feed, so rules span lines with [\s\S]*?. Matching
// runs over the UTF-8 form of the subject, so a GBK double-byte character is
// one character to the pattern. Texts come back as GBK; a group that took no
// part, a match or group number out of range, and every query after a failed
// Execute give "" (or 0).
//
// Positions are 0-based byte offsets into the GBK subject. They are found
// the way the original found them: the match's character index less one is
// a start at or before the match (a character takes at least one byte), and
// the text is searched for from there, by whole characters; so the position
// is that of the first occurrence of the same text at or behind that start.
// -1 when the text does not occur in the subject as given (a byte sequence
// that is not GBK comes back as "?").
//
// A page that makes the engine backtrack without end stops the search for
// further matches (see platform/reg_exp.h); the matches found before stay.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "host/types.h"

namespace platform {
class RegExp;
class MatchCollection;
}  // namespace platform

class RegexMatcher {
 public:
  // A matcher with nothing executed yet. Release it with Destroy.
  static RegexMatcher* Construct();
  // Releases the pattern object and the matches and clears the subject.
  void Teardown();

  // Teardown, then frees the matcher.
  virtual void Destroy();
  // A second matcher sharing this one's pattern object and matches, with its
  // own copy of the subject.
  virtual RegexMatcher* Copy();
  // Runs `pattern` over `subject` (both GBK). With quoteToken every "#引号"
  // in the pattern stands for a double quote. True when a match collection
  // was made, also an empty one; false for a pattern that does not compile.
  virtual bool Execute(std::string_view pattern, std::string_view subject,
                       bool caseSensitive = false, bool multiline = true, bool global = true,
                       bool quoteToken = false);
  // Does nothing.
  virtual void EmptyMethod();
  // The pattern of the last Execute; "" before the first.
  virtual Text Pattern() const;
  // The subject with the matches (all with global) replaced; $1..$99, $&,
  // $`, $' and $$ as in ECMAScript. "" before the first Execute.
  virtual Text Replace(std::string_view replacement);
  virtual int32_t MatchCount() const;
  // The text of match `match` (1-based).
  virtual Text MatchText(int32_t match, int32_t* position = nullptr);
  // The text of group `group` (1-based) of match `match` (1-based).
  virtual Text SubMatchText(int32_t match, int32_t group, int32_t* position = nullptr);
  // Capturing groups of the pattern when there is a match; else 0.
  virtual int32_t SubMatchCount() const;

  RegexMatcher(const RegexMatcher&) = delete;
  RegexMatcher& operator=(const RegexMatcher&) = delete;

 protected:
  RegexMatcher();
  virtual ~RegexMatcher();

 private:
  // Fills `position` for a text taken from match index i (0-based).
  void FindPosition(size_t i, const Text& text, int32_t* position);
  // UTF-16 index of a UTF-8 offset of the matched subject.
  size_t Utf16Index(size_t utf8Offset);
  // The first GBK character boundary at or after `offset`.
  size_t GbkBoundaryFrom(size_t offset);

  std::shared_ptr<platform::RegExp> regExp_;
  std::shared_ptr<const platform::MatchCollection> matches_;
  Text pattern_;
  Text subject_;
  // Positions are asked for in page order: both walks resume where the last
  // one stopped instead of starting over (which would be quadratic).
  size_t utf8Cursor_ = 0, utf16Cursor_ = 0, gbkCursor_ = 0;
};

struct RegexMatcherDeleter {
  void operator()(RegexMatcher* m) const {
    if (m) m->Destroy();
  }
};
using RegexMatcherPtr = std::unique_ptr<RegexMatcher, RegexMatcherDeleter>;
