// The JSON value tree, its parser and its writer.
//
// Replies are read path by path (a book of N chapters costs 2N lookups in one
// object of N keys), so an object keeps its members in insertion order and,
// once it has more than a handful of them, an open-addressing index over
// that order. Small objects (the entries of a list) are searched linearly:
// that is faster for them and keeps a parsed reply compact.
#include "host/json_document.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "host/text_helpers.h"
#include "platform/codepage.h"

namespace json_detail {

struct JsonObject;
struct JsonArray;

// One value in 16 bytes: a reply holds a few values per chapter, and most of
// its memory is these and their texts. A text is a counted block of its own.
class Value {
 public:
  enum Kind : uint8_t { kNull, kBoolean, kNumber, kText, kObject, kArray };

  Value() : number_(0) {}
  ~Value() { Release(); }
  Value(Value&& other) noexcept : kind_(other.kind_), raw_(other.raw_), size_(other.size_) {
    CopyUnion(other);
    other.kind_ = kNull;
    other.size_ = 0;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Release();
      kind_ = other.kind_;
      raw_ = other.raw_;
      size_ = other.size_;
      CopyUnion(other);
      other.kind_ = kNull;
      other.size_ = 0;
    }
    return *this;
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  static Value Boolean(bool b) {
    Value v;
    v.kind_ = kBoolean;
    v.boolean_ = b;
    return v;
  }
  static Value Number(double d) {
    Value v;
    v.kind_ = kNumber;
    v.number_ = d;
    return v;
  }
  // Texts longer than 4 GB do not fit: the caller gets false and a null.
  static bool MakeText(std::string_view text, bool rawBackslash, Value& out) {
    out = Value();
    if (text.size() > UINT32_MAX) return false;
    out.kind_ = kText;
    out.raw_ = rawBackslash;
    out.size_ = static_cast<uint32_t>(text.size());
    out.text_ = nullptr;
    if (!text.empty()) {
      out.text_ = new char[text.size()];
      std::memcpy(out.text_, text.data(), text.size());
    }
    return true;
  }
  static Value Object();
  static Value Array();

  Kind kind() const { return kind_; }
  // A text stored by SetText: ToText writes its backslashes as they are.
  bool rawBackslash() const { return raw_; }
  bool boolean() const { return boolean_; }
  double number() const { return number_; }
  std::string_view text() const { return std::string_view(text_, size_); }
  JsonObject* object() const { return kind_ == kObject ? object_ : nullptr; }
  JsonArray* array() const { return kind_ == kArray ? array_ : nullptr; }

 private:
  void CopyUnion(const Value& other) {
    switch (other.kind_) {
      case kBoolean: boolean_ = other.boolean_; break;
      case kText: text_ = other.text_; break;
      case kObject: object_ = other.object_; break;
      case kArray: array_ = other.array_; break;
      case kNumber: number_ = other.number_; break;
      case kNull: number_ = 0; break;
    }
  }
  void Release();

  Kind kind_ = kNull;
  bool raw_ = false;
  uint32_t size_ = 0;  // of a text
  union {
    double number_;
    bool boolean_;
    char* text_;
    JsonObject* object_;
    JsonArray* array_;
  };
};
static_assert(sizeof(Value) == 16);

struct JsonMember {
  Text key;
  Value value;
};

struct JsonArray {
  std::vector<Value> items;
};

struct JsonObject {
  std::vector<JsonMember> members;
  // Open addressing over `members`: 0 is an empty slot, otherwise the
  // member's position + 1. None while the object is small.
  std::unique_ptr<std::vector<uint32_t>> slots;

  static constexpr size_t kIndexFrom = 8;
  static constexpr size_t npos = static_cast<size_t>(-1);

  static size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  size_t FindPosition(std::string_view key) const {
    if (!slots) {
      for (size_t i = 0; i < members.size(); ++i)
        if (members[i].key == key) return i;
      return npos;
    }
    const std::vector<uint32_t>& table = *slots;
    size_t mask = table.size() - 1;
    for (size_t s = Hash(key) & mask;; s = (s + 1) & mask) {
      uint32_t slot = table[s];
      if (slot == 0) return npos;
      if (members[slot - 1].key == key) return slot - 1;
    }
  }

  Value* Find(std::string_view key) {
    size_t i = FindPosition(key);
    return i == npos ? nullptr : &members[i].value;
  }

  // The value of `key`; a new key is added at the end with a null value.
  // (Positions are 32-bit: four billion keys do not fit in memory anyway.)
  Value& Put(Text&& key) {
    size_t i = FindPosition(key);
    if (i != npos) return members[i].value;
    members.push_back(JsonMember{std::move(key), Value{}});
    if (slots) {
      if (members.size() * 2 > slots->size())
        Rebuild();
      else
        Place(members.size() - 1);
    } else if (members.size() >= kIndexFrom) {
      Rebuild();
    }
    return members.back().value;
  }

  Value& Put(std::string_view key) {
    size_t i = FindPosition(key);
    if (i != npos) return members[i].value;
    return Put(Text(key));
  }

  bool Erase(std::string_view key) {
    size_t i = FindPosition(key);
    if (i == npos) return false;
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
    Rebuild();
    return true;
  }

  void CopyIndexFrom(const JsonObject& other) {
    if (other.slots) slots = std::make_unique<std::vector<uint32_t>>(*other.slots);
  }

 private:
  void Place(size_t position) {
    std::vector<uint32_t>& table = *slots;
    size_t mask = table.size() - 1;
    size_t s = Hash(members[position].key) & mask;
    while (table[s] != 0) s = (s + 1) & mask;
    table[s] = static_cast<uint32_t>(position + 1);
  }

  void Rebuild() {
    if (members.size() < kIndexFrom) {
      slots.reset();
      return;
    }
    size_t size = 16;
    while (size < members.size() * 2) size *= 2;
    if (!slots) slots = std::make_unique<std::vector<uint32_t>>();
    slots->assign(size, 0);
    for (size_t i = 0; i < members.size(); ++i) Place(i);
  }
};

Value Value::Object() {
  Value v;
  v.kind_ = kObject;
  v.object_ = new JsonObject();
  return v;
}

Value Value::Array() {
  Value v;
  v.kind_ = kArray;
  v.array_ = new JsonArray();
  return v;
}

void Value::Release() {
  switch (kind_) {
    case kText: delete[] text_; break;
    case kObject: delete object_; break;
    case kArray: delete array_; break;
    default: break;
  }
  kind_ = kNull;
  size_ = 0;
}

namespace {

using Kind = Value::Kind;

constexpr size_t npos = static_cast<size_t>(-1);

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// A text value; the caller has checked that the text fits (FitsText).
Value MakeText(std::string_view text, bool rawBackslash = false) {
  Value value;
  Value::MakeText(text, rawBackslash, value);
  return value;
}

bool FitsText(std::string_view text) { return text.size() <= UINT32_MAX; }

JsonObject* AsObject(const Value* value) { return value ? value->object() : nullptr; }
JsonArray* AsArray(const Value* value) { return value ? value->array() : nullptr; }

Value Clone(const Value& from) {
  switch (from.kind()) {
    case Kind::kNull:
      return Value();
    case Kind::kBoolean:
      return Value::Boolean(from.boolean());
    case Kind::kNumber:
      return Value::Number(from.number());
    case Kind::kText:
      return MakeText(from.text(), from.rawBackslash());
    case Kind::kObject: {
      const JsonObject& src = *from.object();
      Value to = Value::Object();
      JsonObject& obj = *to.object();
      obj.members.reserve(src.members.size());
      for (const JsonMember& m : src.members) obj.members.push_back(JsonMember{m.key, Clone(m.value)});
      obj.CopyIndexFrom(src);
      return to;
    }
    case Kind::kArray: {
      const JsonArray& src = *from.array();
      Value to = Value::Array();
      JsonArray& arr = *to.array();
      arr.items.reserve(src.items.size());
      for (const Value& item : src.items) arr.items.push_back(Clone(item));
      return to;
    }
  }
  return Value();
}

// ---------------------------------------------------------------- parsing

class Parser {
 public:
  Parser(std::string_view text, int maxDepth) : s_(text), maxDepth_(maxDepth) {}

  // One JSON value with only white space around it.
  bool ParseDocument(Value& out) {
    SkipSpace();
    if (!ParseValue(out, 0)) return false;
    SkipSpace();
    return pos_ == s_.size();
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ParseValue(Value& out, int depth) {
    if (pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      case '{':
        return ParseObject(out, depth + 1);
      case '[':
        return ParseArray(out, depth + 1);
      case '"': {
        scratch_.clear();
        if (!ParseString(scratch_) || !FitsText(scratch_)) return false;
        out = MakeText(scratch_);
        return true;
      }
      case 't':
        if (!Literal("true")) return false;
        out = Value::Boolean(true);
        return true;
      case 'f':
        if (!Literal("false")) return false;
        out = Value::Boolean(false);
        return true;
      case 'n':
        if (!Literal("null")) return false;
        out = Value();
        return true;
      default:
        return ParseNumber(out);
    }
  }

  bool ParseObject(Value& out, int depth) {
    if (depth > maxDepth_) return false;
    ++pos_;  // '{'
    out = Value::Object();
    JsonObject* obj = out.object();
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') return false;
      Text key;
      if (!ParseString(key)) return false;
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') return false;
      ++pos_;
      SkipSpace();
      // A repeated key keeps its first position and takes the last value.
      Value& slot = obj->Put(std::move(key));
      slot = Value{};
      if (!ParseValue(slot, depth)) return false;
      SkipSpace();
      if (pos_ >= s_.size()) return false;
      char c = s_[pos_++];
      if (c == '}') break;
      if (c != ',') return false;
    }
    return true;
  }

  bool ParseArray(Value& out, int depth) {
    if (depth > maxDepth_) return false;
    ++pos_;  // '['
    out = Value::Array();
    JsonArray* arr = out.array();
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      arr->items.emplace_back();
      if (!ParseValue(arr->items.back(), depth)) return false;
      SkipSpace();
      if (pos_ >= s_.size()) return false;
      char c = s_[pos_++];
      if (c == ']') break;
      if (c != ',') return false;
    }
    return true;
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool ReadHex4(char16_t& unit) {
    if (s_.size() - pos_ < 4) return false;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = HexValue(s_[pos_ + i]);
      if (h < 0) return false;
      v = v * 16 + h;
    }
    pos_ += 4;
    unit = static_cast<char16_t>(v);
    return true;
  }

  // At the opening quote. GBK: a lead byte takes the next byte with it
  // unexamined, so a trail byte 0x5C or 0x22 neither escapes nor ends.
  bool ParseString(Text& out) {
    ++pos_;
    const size_t n = s_.size();
    for (;;) {
      size_t run = pos_;
      while (pos_ < n) {
        unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (IsLead(c)) {
          if (pos_ + 1 >= n) return false;
          pos_ += 2;
        } else {
          ++pos_;
        }
      }
      out.append(s_.data() + run, pos_ - run);
      if (pos_ >= n) return false;
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return false;  // a raw control byte
      if (++pos_ >= n) return false;
      switch (s_[pos_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // A run of \u escapes is converted together so that a surrogate
          // pair reaches the codec whole.
          std::u16string units;
          char16_t unit;
          if (!ReadHex4(unit)) return false;
          units += unit;
          while (s_.size() - pos_ >= 6 && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
            pos_ += 2;
            if (!ReadHex4(unit)) return false;
            units += unit;
          }
          AppendGbk(units, out);
          break;
        }
        default:
          return false;
      }
    }
  }

  static void AppendGbk(const std::u16string& units, Text& out) {
    // Plain ASCII needs no codec (and the codec must not stop at a zero).
    bool ascii = true;
    for (char16_t u : units) ascii = ascii && u < 0x80;
    if (ascii) {
      for (char16_t u : units) out += static_cast<char>(u);
      return;
    }
    out += platform::Utf16ToGbk(units);
  }

  bool ParseNumber(Value& out) {
    const size_t start = pos_;
    const size_t n = s_.size();
    auto digit = [&](size_t i) { return i < n && s_[i] >= '0' && s_[i] <= '9'; };
    if (pos_ < n && s_[pos_] == '-') ++pos_;
    if (!digit(pos_)) return false;
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < n && s_[pos_] == '.') {
      ++pos_;
      if (!digit(pos_)) return false;
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < n && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < n && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) return false;
      while (digit(pos_)) ++pos_;
    }
    out = Value::Number(ReadDouble(s_.substr(start, pos_ - start)));
    return true;
  }

 public:
  // A number text of the JSON grammar as a double, rounded to nearest; too
  // large gives an infinity and too small a zero, as in every JSON reader.
  static double ReadDouble(std::string_view text) {
    double value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the range of a double: the C library rounds to an infinity
      // or a zero; its "C" locale keeps the decimal point a point.
      static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
      std::string copy(text);
      value = strtod_l(copy.c_str(), nullptr, c);
    }
    return value;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  int maxDepth_;
  Text scratch_;  // the text being read, reused from one string to the next
};

// Parses one JSON text into `out`; on failure `out` is left null.
bool ParseJson(std::string_view text, int maxDepth, Value& out) {
  out = Value{};
  if (maxDepth < 0) return false;
  Parser parser(text, maxDepth);
  Value value;
  if (!parser.ParseDocument(value)) return false;
  out = std::move(value);
  return true;
}

// ---------------------------------------------------------------- writing

// "%.13g" without the C library's locale: a program that sets a locale with
// a decimal comma must still read "0.3".
Text Format13g(double number) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 13);
  return Text(buf, r.ptr);
}

// Number-to-String of ECMA-262: the shortest digits that read back as the
// same double, placed as plain digits for exponents up to 21 and down to -6,
// in exponent form otherwise.
void AppendEcmaNumber(double number, Text& out) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  if (number == 0) {
    out += '0';
    return;
  }
  if (number < 0) {
    out += '-';
    number = -number;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = sci.find('e');
  char digits[32];
  int k = 0;
  for (char c : sci.substr(0, e))
    if (c != '.') digits[k++] = c;
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  int n = exponent + 1;
  std::string_view d(digits, static_cast<size_t>(k));
  if (k <= n && n <= 21) {
    out += d;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += d.substr(0, static_cast<size_t>(n));
    out += '.';
    out += d.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += d;
  } else {
    out += d[0];
    if (k > 1) {
      out += '.';
      out += d.substr(1);
    }
    out += 'e';
    out += n - 1 < 0 ? '-' : '+';
    out += std::to_string(std::abs(n - 1));
  }
}

// Bytes that the writer must look at; everything else is copied in runs.
struct EscapeTable {
  bool special[256];
  constexpr EscapeTable() : special() {
    for (int c = 0; c < 0x20; ++c) special[c] = true;
    special[0x22] = true;
    special[0x5C] = true;
    special[0x7F] = true;
    for (int c = 0x81; c <= 0xFE; ++c) special[c] = true;
  }
};
constexpr EscapeTable kEscape;

// Length of the JSON escape sequence that starts at text[i] (a backslash),
// or 0 when none does.
size_t EscapeLength(std::string_view text, size_t i) {
  if (i + 1 >= text.size()) return 0;
  switch (text[i + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return 2;
    case 'u':
      if (text.size() - i < 6) return 0;
      for (size_t k = i + 2; k < i + 6; ++k) {
        char c = text[k];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return 0;
      }
      return 6;
    default:
      return 0;
  }
}

void AppendQuoted(std::string_view text, bool rawBackslash, Text& out) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (i < n && !kEscape.special[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text.data() + run, i - run);
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsLead(c)) {
      if (i + 1 < n) {
        // One GBK character, copied as it is whatever its trail byte.
        out.append(text.data() + i, 2);
        i += 2;
      } else {
        // A lead byte without its trail would swallow the closing quote.
        out += '?';
        ++i;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\':
        // A caller's own escape sequence in a SetText value is written as it
        // is. Any other backslash is escaped, also in such a value: written
        // bare it would end the string early ("\\" before a quote) or make
        // the JSON invalid, and a page text could then add members.
        if (size_t len = rawBackslash ? EscapeLength(text, i - 1) : 0) {
          out.append(text.data() + i - 1, len);
          i += len - 1;
        } else {
          out += "\\\\";
        }
        break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        break;
    }
  }
  out += '"';
}

void AppendJson(const Value& value, Text& out) {
  switch (value.kind()) {
    case Kind::kNull:
      out += "null";
      break;
    case Kind::kBoolean:
      out += value.boolean() ? "true" : "false";
      break;
    case Kind::kNumber:
      AppendEcmaNumber(value.number(), out);
      break;
    case Kind::kText:
      AppendQuoted(value.text(), value.rawBackslash(), out);
      break;
    case Kind::kObject: {
      const JsonObject& obj = *value.object();
      out += '{';
      bool first = true;
      for (const JsonMember& m : obj.members) {
        if (!first) out += ',';
        first = false;
        AppendQuoted(m.key, false, out);
        out += ':';
        AppendJson(m.value, out);
      }
      out += '}';
      break;
    }
    case Kind::kArray: {
      const JsonArray& arr = *value.array();
      out += '[';
      bool first = true;
      for (const Value& item : arr.items) {
        if (!first) out += ',';
        first = false;
        AppendJson(item, out);
      }
      out += ']';
      break;
    }
  }
}

Text ToJson(const Value* value) {
  if (!value) return Text();
  Text out;
  AppendJson(*value, out);
  return out;
}

// GetText's rendering: numbers "%.13g", texts themselves, nothing for null
// or absent, the JSON text for the rest.
Text RenderText(const Value* value, bool asJson) {
  if (!value) return Text();
  if (asJson) return ToJson(value);
  switch (value->kind()) {
    case Kind::kNull:
      return Text();
    case Kind::kNumber:
      return Format13g(value->number());
    case Kind::kText:
      return Text(value->text());
    default:
      return ToJson(value);
  }
}

// ---------------------------------------------------------------- paths

struct Selector {
  // kName and kKey select by key text; kIndex by a decimal index, whose
  // `text` is its canonical decimal form (no leading zeros).
  enum Kind { kName, kKey, kIndex } kind;
  std::string_view text;
};

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Reads selectors one by one; a malformed path stops with `bad` set.
class PathReader {
 public:
  explicit PathReader(std::string_view path) : p_(path) {}

  bool AtEnd() const { return pos_ >= p_.size(); }
  bool bad() const { return bad_; }

  bool Next(Selector& sel) {
    if (AtEnd() || bad_) return false;
    if (!first_) {
      if (p_[pos_] == '.') {
        ++pos_;
        return ReadName(sel);
      }
      if (p_[pos_] != '[') return Fail();
      return ReadBracket(sel);
    }
    first_ = false;
    if (p_[pos_] == '[') return ReadBracket(sel);
    return ReadName(sel);
  }

 private:
  bool Fail() {
    bad_ = true;
    return false;
  }

  bool ReadName(Selector& sel) {
    size_t start = pos_;
    while (pos_ < p_.size()) {
      unsigned char c = static_cast<unsigned char>(p_[pos_]);
      if (c == '.' || c == '[') break;
      pos_ += (IsLead(c) && pos_ + 1 < p_.size()) ? 2 : 1;
    }
    if (pos_ == start) return Fail();
    sel = Selector{Selector::kName, p_.substr(start, pos_ - start)};
    return true;
  }

  bool ReadBracket(Selector& sel) {
    ++pos_;  // '['
    if (pos_ >= p_.size()) return Fail();
    char q = p_[pos_];
    if (q == '\'' || q == '"') {
      size_t start = ++pos_;
      while (pos_ < p_.size() && p_[pos_] != q) {
        unsigned char c = static_cast<unsigned char>(p_[pos_]);
        pos_ += (IsLead(c) && pos_ + 1 < p_.size()) ? 2 : 1;
      }
      if (pos_ >= p_.size()) return Fail();
      std::string_view key = p_.substr(start, pos_ - start);
      ++pos_;  // closing quote
      if (pos_ >= p_.size() || p_[pos_] != ']') return Fail();
      ++pos_;
      sel = Selector{Selector::kKey, key};
      return true;
    }
    size_t start = pos_;
    while (pos_ < p_.size() && p_[pos_] >= '0' && p_[pos_] <= '9') ++pos_;
    if (pos_ == start || pos_ >= p_.size() || p_[pos_] != ']') return Fail();
    std::string_view digits = p_.substr(start, pos_ - start);
    ++pos_;
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    sel = Selector{Selector::kIndex, digits};
    return true;
  }

  std::string_view p_;
  size_t pos_ = 0;
  bool first_ = true;
  bool bad_ = false;
};

// The array position a selector names, or npos.
size_t ArrayPosition(const Selector& sel) {
  if (!AllDigits(sel.text)) return npos;
  std::string_view digits = sel.text;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  if (digits.size() > 18) return npos;
  size_t position = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), position);
  return position;
}

Value* Child(Value* value, const Selector& sel) {
  if (JsonObject* obj = AsObject(value)) return obj->Find(sel.text);
  if (JsonArray* arr = AsArray(value)) {
    size_t i = ArrayPosition(sel);
    return i < arr->items.size() ? &arr->items[i] : nullptr;
  }
  return nullptr;
}

// The member at `path` below `root` (the root itself for an empty path).
Value* Resolve(Value* root, std::string_view path) {
  if (!root) return nullptr;
  PathReader reader(path);
  Value* value = root;
  Selector sel;
  while (value && reader.Next(sel)) value = Child(value, sel);
  if (reader.bad()) return nullptr;
  return value;
}

// Where a write to `path` lands: the container that holds the member and the
// last selector. `depth` is the number of containers above the member.
struct Place {
  Value* parent = nullptr;
  Selector last{Selector::kName, {}};
  int depth = 0;
};

bool ResolveParent(Value* root, std::string_view path, Place& place) {
  if (!root || path.empty()) return false;
  PathReader reader(path);
  Selector sel;
  if (!reader.Next(sel)) return false;
  Value* parent = root;
  int depth = 1;
  while (!reader.AtEnd()) {
    parent = Child(parent, sel);
    if (!parent || !reader.Next(sel)) return false;
    ++depth;
  }
  if (reader.bad() || (!AsObject(parent) && !AsArray(parent))) return false;
  place.parent = parent;
  place.last = sel;
  place.depth = depth;
  return true;
}

// The slot for the member of a place: an existing one, a new key at the end
// of an object, or a new element right behind the end of an array.
Value* SlotFor(const Place& place) {
  if (JsonObject* obj = AsObject(place.parent)) return &obj->Put(place.last.text);
  if (JsonArray* arr = AsArray(place.parent)) {
    size_t i = ArrayPosition(place.last);
    if (i == npos || i > arr->items.size()) return nullptr;
    if (i == arr->items.size()) arr->items.emplace_back();
    return &arr->items[i];
  }
  return nullptr;
}

bool Store(Value* root, std::string_view path, Value&& value) {
  Place place;
  if (!ResolveParent(root, path, place)) return false;
  Value* slot = SlotFor(place);
  if (!slot) return false;
  *slot = std::move(value);
  return true;
}

// Number of containers above the member at `path` (0 for the root).
int PathDepth(std::string_view path) {
  PathReader reader(path);
  Selector sel;
  int depth = 0;
  while (reader.Next(sel)) ++depth;
  return depth;
}

Text DecimalText(long long n) { return std::to_string(n); }

}  // namespace
}  // namespace json_detail

// ---------------------------------------------------------------- JsonDocument

using namespace json_detail;

JsonDocument::JsonDocument() = default;
JsonDocument::~JsonDocument() = default;

JsonDocument* JsonDocument::Construct() {
  JsonDocument* doc = new JsonDocument();
  doc->Init();
  return doc;
}

void JsonDocument::Teardown() { root_.reset(); }

void JsonDocument::Destroy() {
  Teardown();
  delete this;
}

JsonDocument* JsonDocument::Copy() { return SharedContent(); }

void JsonDocument::Init() { root_ = std::make_shared<Value>(Value::Object()); }

bool JsonDocument::Parse(std::string_view text) {
  root_ = std::make_shared<Value>();
  ParseJson(text, kMaxDepth, *root_);
  return root_->kind() != Kind::kNull;
}

Text JsonDocument::ToText() const {
  if (!root_) return "null";
  return ToJson(root_.get());
}

void JsonDocument::SetText(std::string_view path, std::string_view value, bool isJson) {
  if (isJson) {
    SetJson(path, value.empty() ? std::string_view("{}") : value);
    return;
  }
  if (FitsText(value)) Store(root_.get(), path, MakeText(value, true));
}

void JsonDocument::SetJson(std::string_view path, std::string_view json) {
  Place place;
  if (!ResolveParent(root_.get(), path, place)) return;
  Value value;
  if (!ParseJson(json, kMaxDepth - place.depth, value)) return;
  if (Value* slot = SlotFor(place)) *slot = std::move(value);
}

void JsonDocument::SetNumber(std::string_view path, double number) {
  Store(root_.get(), path, Value::Number(Parser::ReadDouble(Format13g(number))));
}

double JsonDocument::GetNumber(std::string_view path) const {
  Value* value = Resolve(root_.get(), path);
  if (!value || value->kind() != Kind::kNumber) return 0;
  return value->number();
}

Text JsonDocument::GetJsonText(std::string_view path) const {
  return ToJson(Resolve(root_.get(), path));
}

Text JsonDocument::GetText(std::string_view path, bool asJson) const {
  return RenderText(Resolve(root_.get(), path), asJson);
}

JsonDocument* JsonDocument::GetObject(std::string_view path) const {
  JsonDocument* doc = new JsonDocument();
  Value* value = Resolve(root_.get(), path);
  doc->root_ = std::make_shared<Value>(value ? Clone(*value) : Value{});
  return doc;
}

int JsonDocument::GetCount(std::string_view path) const {
  JsonArray* arr = AsArray(Resolve(root_.get(), path));
  return arr ? static_cast<int>(arr->items.size()) : 0;
}

void JsonDocument::Append(std::string_view value, std::string_view path, bool raw) {
  if (!root_) return;
  int depth = PathDepth(path);
  if (depth + 1 > kMaxDepth) return;
  Value item;
  if (raw) {
    if (!ParseJson(value, kMaxDepth - depth - 1, item)) return;
  } else {
    if (!FitsText(value)) return;
    item = MakeText(value);
  }
  Value* member;
  if (path.empty()) {
    member = root_.get();
  } else {
    Place place;
    if (!ResolveParent(root_.get(), path, place)) return;
    member = SlotFor(place);
    if (!member) return;
  }
  if (!AsArray(member)) *member = Value::Array();
  AsArray(member)->items.push_back(std::move(item));
}

JsonDocument* JsonDocument::GetArrayMember(int index, std::string_view path) const {
  JsonDocument* doc = new JsonDocument();
  JsonArray* arr = AsArray(Resolve(root_.get(), path));
  bool inRange = arr && index >= 0 && static_cast<size_t>(index) < arr->items.size();
  doc->root_ = std::make_shared<Value>(inRange ? Clone(arr->items[static_cast<size_t>(index)])
                                                   : Value{});
  return doc;
}

Text JsonDocument::GetArrayItemText(int index, std::string_view path, bool asJson) const {
  JsonArray* arr = AsArray(Resolve(root_.get(), path));
  if (!arr || index < 0 || static_cast<size_t>(index) >= arr->items.size()) return Text();
  return RenderText(&arr->items[static_cast<size_t>(index)], asJson);
}

void JsonDocument::SetItem(int index, std::string_view value, bool raw) {
  if (!root_) return;
  Value item;
  if (raw) {
    if (!ParseJson(value, kMaxDepth - 1, item)) return;
  } else {
    if (!FitsText(value)) return;
    item = MakeText(value);
  }
  if (JsonObject* obj = AsObject(root_.get())) {
    obj->Put(DecimalText(index)) = std::move(item);
  } else if (JsonArray* arr = AsArray(root_.get())) {
    if (index < 0 || static_cast<size_t>(index) > arr->items.size()) return;
    if (static_cast<size_t>(index) == arr->items.size())
      arr->items.push_back(std::move(item));
    else
      arr->items[static_cast<size_t>(index)] = std::move(item);
  }
}

void JsonDocument::RemoveItem(int index) {
  JsonArray* arr = AsArray(root_.get());
  if (!arr || index < 0 || static_cast<size_t>(index) >= arr->items.size()) return;
  arr->items.erase(arr->items.begin() + index);
}

void JsonDocument::RemoveByPath(std::string_view path) {
  size_t last = path.rfind('[');
  if (last == std::string_view::npos) return;
  // The array is what the path before its last "[" addresses, the element
  // the index inside that bracket.
  Text prefix = TextBefore(path, "[", -1);
  Text inside = TextBetween(path, "[", "]", static_cast<int>(prefix.size()) + 1);
  if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') &&
      inside.back() == inside.front())
    inside = inside.substr(1, inside.size() - 2);
  Selector sel{Selector::kKey, inside};
  size_t i = ArrayPosition(sel);
  JsonArray* arr = AsArray(Resolve(root_.get(), prefix));
  if (!arr || i == npos || i >= arr->items.size()) return;
  arr->items.erase(arr->items.begin() + static_cast<std::ptrdiff_t>(i));
}

void JsonDocument::Delete(std::string_view path) {
  Place place;
  if (!ResolveParent(root_.get(), path, place)) return;
  if (JsonObject* obj = AsObject(place.parent)) {
    obj->Erase(place.last.text);
  } else if (JsonArray* arr = AsArray(place.parent)) {
    size_t i = ArrayPosition(place.last);
    if (i < arr->items.size()) arr->items.erase(arr->items.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void JsonDocument::Reset(int type) {
  if (type == kNull || type == kObject)
    root_ = std::make_shared<Value>(Value::Object());
  else if (type == kArray)
    root_ = std::make_shared<Value>(Value::Array());
}

void JsonDocument::SetRoot(std::string_view value, bool raw) {
  if (raw) {
    Value parsed;
    if (!ParseJson(value, kMaxDepth, parsed)) return;
    root_ = std::make_shared<Value>(std::move(parsed));
  } else {
    if (FitsText(value)) root_ = std::make_shared<Value>(MakeText(value));
  }
}

bool JsonDocument::Has(std::string_view path) const {
  Value* value = Resolve(root_.get(), path);
  return value && value->kind() != Kind::kNull;
}

int JsonDocument::GetKeys(std::vector<Text>& keys, std::string_view path) const {
  keys.clear();
  Value* value = Resolve(root_.get(), path);
  if (JsonObject* obj = AsObject(value)) {
    keys.reserve(obj->members.size());
    for (const JsonMember& m : obj->members) {
      // Names that a script engine's JSON helpers add to every object.
      if (m.key == "toJSONString" || m.key == "parseJSON") continue;
      keys.push_back(m.key);
    }
  } else if (JsonArray* arr = AsArray(value)) {
    keys.reserve(arr->items.size());
    for (size_t i = 0; i < arr->items.size(); ++i) keys.push_back(std::to_string(i));
  }
  return static_cast<int>(keys.size());
}

int JsonDocument::GetType(std::string_view path) const {
  Value* value = Resolve(root_.get(), path);
  if (!value) return kNull;
  switch (value->kind()) {
    case Kind::kNull: return kNull;
    case Kind::kBoolean: return kBoolean;
    case Kind::kNumber: return kNumber;
    case Kind::kText: return kText;
    case Kind::kObject: return kObject;
    case Kind::kArray: return kArray;
  }
  return -1;
}

void JsonDocument::Clear() { Init(); }

JsonDocument* JsonDocument::SharedContent() {
  JsonDocument* doc = new JsonDocument();
  doc->root_ = root_;
  return doc;
}
