#include "plugins/common/regex_matcher.h"

#include "platform/codepage.h"
#include "platform/gbk_utf8_table.h"
#include "platform/reg_exp.h"

namespace {

Text ToGbk(std::string_view utf8) { return platform::Utf8ToGbkFast(utf8); }

}  // namespace

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;

RegexMatcher* RegexMatcher::Construct() { return new RegexMatcher(); }

void RegexMatcher::Teardown() {
  regExp_.reset();
  matches_.reset();
  pattern_.clear();
  subject_.clear();
  utf8Cursor_ = utf16Cursor_ = gbkCursor_ = 0;
}

void RegexMatcher::Destroy() {
  Teardown();
  delete this;
}

RegexMatcher* RegexMatcher::Copy() {
  RegexMatcher* copy = new RegexMatcher();
  copy->regExp_ = regExp_;
  copy->matches_ = matches_;
  copy->pattern_ = pattern_;
  copy->subject_ = subject_;
  return copy;
}

bool RegexMatcher::Execute(std::string_view pattern, std::string_view subject, bool caseSensitive,
                           bool multiline, bool global, bool quoteToken) {
  Teardown();
  regExp_ = std::make_shared<platform::RegExp>();
  regExp_->SetIgnoreCase(!caseSensitive);
  regExp_->SetMultiline(multiline);
  regExp_->SetGlobal(global);
  pattern_ = pattern;
  if (quoteToken) {
    static const Text token = platform::Utf8ToGbk("#引号");
    // Built anew rather than replaced in place, which GCC 12 at -O3 warns
    // about (-Wrestrict) without cause.
    Text quoted;
    size_t from = 0;
    for (size_t at; (at = pattern_.find(token, from)) != Text::npos; from = at + token.size()) {
      quoted.append(pattern_, from, at - from);
      quoted += '"';
    }
    quoted.append(pattern_, from);
    pattern_ = std::move(quoted);
  }
  regExp_->SetPattern(platform::GbkToUtf8(pattern_));
  subject_ = subject;
  // The codec only makes valid UTF-8, so the engine need not check it again
  // (checking a whole page costs as much as matching it).
  matches_ = regExp_->Execute(platform::GbkToUtf8Fast(subject_), true);
  return matches_ != nullptr;
}

void RegexMatcher::EmptyMethod() {}

Text RegexMatcher::Pattern() const { return regExp_ ? pattern_ : Text(); }

Text RegexMatcher::Replace(std::string_view replacement) {
  if (!regExp_) return {};
  std::string out;
  if (!regExp_->Replace(platform::GbkToUtf8Fast(subject_), platform::GbkToUtf8(replacement), out,
                        true))
    return {};
  return platform::Utf8ToGbkFast(out);
}

int32_t RegexMatcher::MatchCount() const {
  return matches_ ? static_cast<int32_t>(matches_->Count()) : 0;
}

int32_t RegexMatcher::SubMatchCount() const {
  return matches_ && matches_->Count() > 0 ? matches_->GroupCount() : 0;
}

Text RegexMatcher::MatchText(int32_t match, int32_t* position) {
  if (!matches_ || match < 1 || static_cast<size_t>(match) > matches_->Count()) return {};
  size_t i = static_cast<size_t>(match) - 1;
  Text text = ToGbk(matches_->Text(i, 0));
  FindPosition(i, text, position);
  return text;
}

Text RegexMatcher::SubMatchText(int32_t match, int32_t group, int32_t* position) {
  if (!matches_ || match < 1 || static_cast<size_t>(match) > matches_->Count() || group < 1 ||
      group > matches_->GroupCount())
    return {};
  size_t i = static_cast<size_t>(match) - 1;
  Text text = ToGbk(matches_->Text(i, group));
  FindPosition(i, text, position);
  return text;
}

void RegexMatcher::FindPosition(size_t i, const Text& text, int32_t* position) {
  if (!position) return;
  if (text.empty()) {
    *position = 0;
    return;
  }
  size_t firstIndex = Utf16Index(matches_->Begin(i, 0));
  // The original started at firstIndex - 1 even where that falls inside a
  // double-byte character, and then stepped out of step with the characters;
  // starting at the next character boundary finds the same occurrence.
  size_t from = GbkBoundaryFrom(firstIndex <= 1 ? 0 : firstIndex - 1);
  // The characters are the ones the engine matched over, so they are cut as
  // the codec cuts them (0x80 is a character of its own there, not a lead
  // byte as in the text helpers' searches).
  size_t at = subject_.find(text, from);
  size_t boundary = from;
  while (at != Text::npos) {
    while (boundary < at) boundary += platform::GbkCharLength(subject_, boundary);
    if (boundary == at) break;
    at = subject_.find(text, boundary);
  }
  *position = at == Text::npos || at > INT32_MAX ? -1 : static_cast<int32_t>(at);
}

size_t RegexMatcher::Utf16Index(size_t utf8Offset) {
  const std::string& s = matches_->Subject();
  if (utf8Offset > s.size()) utf8Offset = s.size();
  if (utf8Offset < utf8Cursor_) utf8Cursor_ = utf16Cursor_ = 0;
  for (; utf8Cursor_ < utf8Offset; ++utf8Cursor_) {
    unsigned char c = static_cast<unsigned char>(s[utf8Cursor_]);
    if ((c & 0xC0) != 0x80) ++utf16Cursor_;
    if (c >= 0xF0) ++utf16Cursor_;  // a surrogate pair
  }
  return utf16Cursor_;
}

size_t RegexMatcher::GbkBoundaryFrom(size_t offset) {
  if (offset < gbkCursor_) gbkCursor_ = 0;
  while (gbkCursor_ < offset && gbkCursor_ < subject_.size())
    gbkCursor_ += platform::GbkCharLength(subject_, gbkCursor_);
  return gbkCursor_ < subject_.size() ? gbkCursor_ : subject_.size();
}
