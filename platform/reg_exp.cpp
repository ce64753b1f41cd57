#include "platform/reg_exp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

static_assert(PCRE2_UNSET == static_cast<PCRE2_SIZE>(-1));

namespace platform {

std::string_view MatchCollection::Text(size_t i, int g) const {
  if (i >= count_ || g < 0 || g > groups_) return {};
  size_t b = Begin(i, g), e = End(i, g);
  if (b == kUnset || e < b) return {};
  return std::string_view(subject_).substr(b, e - b);
}

struct RegExp::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jitStack = nullptr;
  pcre2_match_data* data = nullptr;
  int groups = 0;

  ~Compiled() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jitStack);
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

RegExp::RegExp() = default;
RegExp::~RegExp() = default;

void RegExp::Invalidate() {
  compiled_.reset();
  compileFailed_ = false;
}

RegExp::Compiled* RegExp::Compile() {
  if (compiled_) return compiled_.get();
  if (compileFailed_) return nullptr;
  auto c = std::make_unique<Compiled>();
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (!cc) return nullptr;
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
  options |= ignoreCase_ ? PCRE2_CASELESS : 0;
  options |= multiline_ ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options,
                          &error, &errorOffset, cc);
  pcre2_compile_context_free(cc);
  if (!c->code) {
    compileFailed_ = true;
    return nullptr;
  }
  // Without the JIT the interpreter runs the same pattern, only slower.
  bool jit = pcre2_jit_compile(c->code, PCRE2_JIT_COMPLETE) == 0;
  c->context = pcre2_match_context_create(nullptr);
  c->data = pcre2_match_data_create_from_pattern(c->code, nullptr);
  if (!c->context || !c->data) return nullptr;
  pcre2_set_match_limit(c->context, kMatchLimit);
  if (jit) {
    // The default JIT stack (32 KB on the machine stack) runs out on long
    // lazy spans of real pages; this one grows on demand.
    c->jitStack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
    if (c->jitStack) pcre2_jit_stack_assign(c->context, nullptr, c->jitStack);
  }
  uint32_t groups = 0;
  pcre2_pattern_info(c->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  c->groups = static_cast<int>(groups);
  compiled_ = std::move(c);
  return compiled_.get();
}

namespace {

// The offset behind the character that starts at `at` in valid UTF-8.
size_t NextChar(const std::string& s, size_t at) {
  ++at;
  while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// Runs the pattern from offset `from`. True with a match in c.data; false
// when there is none or the search failed (limitHit says whether the limit
// was the reason).
bool MatchAt(pcre2_code* code, pcre2_match_data* data, pcre2_match_context* ctx,
             const std::string& subject, size_t from, bool checked, bool& limitHit) {
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       checked ? PCRE2_NO_UTF_CHECK : 0, data, ctx);
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
      rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY)
    limitHit = true;
  return false;
}

// Where the search for the next match starts behind a match [begin, end):
// behind it, or one character further for an empty match. Never at or
// before `from`, so the search always moves on.
size_t NextStart(const std::string& subject, size_t from, size_t begin, size_t end) {
  size_t next = end > begin ? end : NextChar(subject, begin);
  if (next <= from) next = NextChar(subject, from);
  return next;
}

}  // namespace

std::shared_ptr<const MatchCollection> RegExp::Execute(std::string subjectUtf8, bool knownValid) {
  std::lock_guard<std::mutex> guard(lock_);
  Compiled* c = Compile();
  if (!c) return nullptr;
  auto matches = std::make_shared<MatchCollection>();
  matches->subject_ = std::move(subjectUtf8);
  matches->groups_ = c->groups;
  const std::string& subject = matches->subject_;
  const size_t slots = static_cast<size_t>(c->groups + 1) * 2;
  size_t from = 0;
  bool checked = knownValid;
  while (from <= subject.size()) {
    if (!MatchAt(c->code, c->data, c->context, subject, from, checked, matches->limitHit_))
      break;
    // Validating the UTF-8 once is enough; doing it on every call would make
    // global matching quadratic in the page size.
    checked = true;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c->data);
    // pcre2 marks an unset group with PCRE2_UNSET, the collection's kUnset.
    matches->offsets_.insert(matches->offsets_.end(), ov, ov + slots);
    ++matches->count_;
    if (!global_) break;
    from = NextStart(subject, from, ov[0], ov[1]);
  }
  return matches;
}

bool RegExp::Replace(std::string subjectUtf8, std::string_view replacement, std::string& out,
                     bool knownValid) {
  out.clear();
  auto matches = Execute(std::move(subjectUtf8), knownValid);
  if (!matches) return false;
  const std::string& s = matches->Subject();
  const int groups = matches->GroupCount();
  size_t copied = 0;
  for (size_t i = 0; i < matches->Count(); ++i) {
    size_t b = matches->Begin(i, 0), e = matches->End(i, 0);
    if (b < copied || e < b) continue;  // \K can make odd ranges; skip them
    out.append(s, copied, b - copied);
    for (size_t k = 0; k < replacement.size(); ++k) {
      char ch = replacement[k];
      if (ch != '$' || k + 1 >= replacement.size()) {
        out += ch;
        continue;
      }
      char n = replacement[k + 1];
      if (n == '$') {
        out += '$';
        ++k;
      } else if (n == '&') {
        out.append(s, b, e - b);
        ++k;
      } else if (n == '`') {
        out.append(s, 0, b);
        ++k;
      } else if (n == '\'') {
        out.append(s, e, std::string::npos);
        ++k;
      } else if (n >= '0' && n <= '9') {
        // Two digits when they name a group, else one; $0 and groups the
        // pattern does not have stay as they are.
        int one = n - '0';
        int two = -1;
        if (k + 2 < replacement.size() && replacement[k + 2] >= '0' && replacement[k + 2] <= '9')
          two = one * 10 + (replacement[k + 2] - '0');
        if (two >= 1 && two <= groups) {
          out += matches->Text(i, two);
          k += 2;
        } else if (one >= 1 && one <= groups) {
          out += matches->Text(i, one);
          ++k;
        } else {
          out += ch;
        }
      } else {
        out += ch;
      }
    }
    copied = e;
  }
  out.append(s, copied, std::string::npos);
  return true;
}

}  // namespace platform
