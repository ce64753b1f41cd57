// Parse must take any bytes without crashing or running the stack out, and
// whatever it accepts must come back unchanged through ToText and Parse. The
// same bytes stored as a text value must write JSON that parses back to one
// member, holding those bytes when they have no backslash (a lone trailing
// lead byte is written as "?"). Finally the input is
// split at its first line feed into a path and a JSON text, every write is
// made through that path, and the result must still read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  JsonDocumentPtr doc(JsonDocument::Construct());
  bool ok = doc->Parse(in);
  Text first = doc->ToText();
  if (!ok && first != "null") std::abort();
  // Reads of a parsed reply go through paths; exercise them on the input.
  std::vector<Text> keys;
  int count = doc->GetKeys(keys);
  if (count != static_cast<int>(keys.size())) std::abort();
  for (int i = 0; i < count && i < 16; ++i) {
    doc->GetText(keys[static_cast<size_t>(i)]);
    doc->GetText("['" + keys[static_cast<size_t>(i)] + "'].Title");
  }
  doc->GetText(in);

  JsonDocumentPtr again(JsonDocument::Construct());
  bool okAgain = again->Parse(first);
  // A root that writes as null (null itself, or a number out of range) is
  // the one text that reads back as a failure.
  if (okAgain != (first != "null")) std::abort();
  if (again->ToText() != first) std::abort();

  // A text value always writes valid JSON with that one member, even when
  // its backslashes are the caller's own escapes.
  JsonDocumentPtr set(JsonDocument::Construct());
  set->SetText("k", in);
  JsonDocumentPtr back(JsonDocument::Construct());
  if (!back->Parse(set->ToText()) || back->GetKeys(keys) != 1) std::abort();
  if (in.find('\\') == std::string_view::npos) {
    Text value = back->GetText("k");
    Text expected(in);
    if (!expected.empty()) {
      // Only a lead byte left without its trail changes.
      size_t i = 0;
      while (i < expected.size()) {
        unsigned char c = static_cast<unsigned char>(expected[i]);
        if (c >= 0x81 && c <= 0xFE) {
          if (i + 1 == expected.size()) expected[i] = '?';
          i += 2;
        } else {
          ++i;
        }
      }
    }
    if (value != expected) std::abort();
  }

  size_t lf = in.find('\n');
  if (lf != std::string_view::npos) {
    std::string_view path = in.substr(0, lf), json = in.substr(lf + 1);
    JsonDocumentPtr w(JsonDocument::Construct());
    if (!w->Parse(json)) w->Parse("{\"a\":[{\"b\":1},[2]],\"1\":{\"c\":\"d\"}}");
    JsonDocumentPtr shared(w->SharedContent());
    JsonDocumentPtr copy(w->GetObject(path));
    w->GetText(path, true);
    w->GetType(path);
    w->GetCount(path);
    w->Has(path);
    w->GetKeys(keys, path);
    JsonDocumentPtr element(w->GetArrayMember(1, path));
    w->GetArrayItemText(0, path, true);
    w->SetText(path, "v");
    w->SetNumber(path, 1.5);
    w->SetJson(path, json);
    w->SetText(path, json, true);
    w->Append("x", path);
    w->Append(json, path, true);
    w->SetItem(1, json, true);
    w->RemoveByPath(path);
    w->Delete(path);
    Text written = shared->ToText();
    JsonDocumentPtr back(JsonDocument::Construct());
    back->Parse(written);
    if (back->ToText() != written) std::abort();
  }
  return 0;
}
