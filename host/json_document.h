// JsonDocument: the JSON reader and writer shared by the host and the plug-ins.
//
// A document holds one JSON value tree. Texts are GBK bytes (a byte 0x81 to
// 0xFE and the byte after it are one character, so a trail byte 0x5C is never
// a backslash). Replies come from web pages, so a text is parsed as data
// only: nothing in it is evaluated.
//
// Usage (host side, reading a reply):
//   JsonDocument* doc = JsonDocument::Construct();
//   doc->Parse(reply);                        // false on bad JSON: all reads are then empty
//   Text ret = doc->GetText("Return");        // numbers come back as their "%.13g" text
//   std::vector<Text> keys;
//   int n = doc->GetKeys(keys, "Chapter");    // 0 when absent
//   Text title = doc->GetText("Chapter['" + std::to_string(i) + "'].Title");
//   doc->Destroy();
//
// Usage (plug-in side, building a reply):
//   JsonDocumentPtr reply(JsonDocument::Construct()), list(JsonDocument::Construct());
//   reply->SetText("Success", "Turn");
//   reply->SetNumber("Return", -1);
//   list->SetItem(1, item->ToText(), true);   // keys "1", "2", ... in order
//   reply->SetText("Chapter", list->ToText(), true);
//   Text out = reply->ToText();               // compact, one line, keys in insertion order
//
// Paths: "Name", "Book.Name", "Book['2'].Name", "Book[\"2\"]", "List[0]". A
// name runs up to the next "." or "["; a bracket holds a quoted key or a
// decimal index. An index on an object selects the key of that decimal text;
// on an array, the element at that 0-based position. An empty path is the
// root for the reads and for Append; SetText, SetJson, SetNumber and Delete
// with an empty path change nothing. A path through anything missing, or a
// path that is not of this form, addresses an absent member: reads give "",
// 0, type 0 or no keys, and writes change nothing (missing parents are never
// created; an array takes a new element only at its end).
//
// Setting an existing key replaces its value in place (the key keeps its
// position); a new key goes to the end. Copy and SharedContent share the
// content by reference; GetObject and GetArrayMember return independent
// copies. A document belongs to one thread; documents share nothing.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "host/types.h"

namespace json_detail {
class Value;
}

class JsonDocument {
 public:
  // Type codes of GetType.
  enum : int {
    kNull = 0,  // also an absent member
    kBoolean = 1,
    kNumber = 2,
    kObject = 4,
    kArray = 5,
    kText = 6,
  };

  // Nesting deeper than this makes Parse fail (and a raw value of SetText,
  // SetJson, SetItem, Append or SetRoot be refused), so hostile input cannot
  // run the stack out.
  static constexpr int kMaxDepth = 512;

  // A new document whose root is an empty object. Release it with Destroy.
  static JsonDocument* Construct();
  // Releases this document's reference to its content.
  void Teardown();

  // Teardown, then frees the object.
  virtual void Destroy();
  // A second document sharing this document's content.
  virtual JsonDocument* Copy();
  // Root := empty object.
  virtual void Init();
  // Drops the previous content and parses `text` (GBK). True when the text is
  // exactly one JSON value and that value is not null; on failure the root is
  // null. A key that occurs twice keeps its first position and its last value.
  virtual bool Parse(std::string_view text);
  // The root as compact JSON on one line.
  virtual Text ToText() const;
  // Member at path := the text `value`. A JSON escape sequence in it (\n,
  // \", \u0041, ...) is written by ToText as it is, so the caller may place
  // its own escapes; any other backslash is escaped as usual. With isJson
  // the value is parsed as JSON instead ("" counts as "{}"); a value that is
  // not JSON changes nothing.
  virtual void SetText(std::string_view path, std::string_view value, bool isJson = false);
  // Member at path := the parsed JSON value (nothing when not JSON).
  virtual void SetJson(std::string_view path, std::string_view json);
  // Member at path := the number rounded to 13 significant digits.
  virtual void SetNumber(std::string_view path, double number);
  // The number at path; 0 when absent or not a number.
  virtual double GetNumber(std::string_view path) const;
  // Compact JSON text of the member; "" when absent.
  virtual Text GetJsonText(std::string_view path) const;
  // A number as its "%.13g" text, a text as itself, absent or null as "";
  // booleans, objects and arrays as their JSON text. With asJson always the
  // JSON text ("" when absent).
  virtual Text GetText(std::string_view path, bool asJson = false) const;
  // A new, independent document whose root is a copy of the member (null
  // when absent).
  virtual JsonDocument* GetObject(std::string_view path) const;
  // Element count of an array member; 0 for anything else.
  virtual int GetCount(std::string_view path = {}) const;
  // Makes the member an empty array unless it is one, then appends `value`
  // as text, or parsed as JSON when raw (nothing when not JSON).
  virtual void Append(std::string_view value, std::string_view path = {}, bool raw = false);
  // A new, independent document holding a copy of element `index` of the
  // member (null when absent).
  virtual JsonDocument* GetArrayMember(int index, std::string_view path = {}) const;
  // Element `index` of the member as GetText renders it, or as JSON text.
  virtual Text GetArrayItemText(int index, std::string_view path = {}, bool asJson = false) const;
  // On an object root, the member keyed by the decimal text of `index`; on
  // an array root, element `index`. Set as text, or parsed as JSON when raw.
  virtual void SetItem(int index, std::string_view value, bool raw = false);
  // Removes element `index` of an array root; nothing on another root.
  virtual void RemoveItem(int index);
  // `path` ends in a bracket index: removes that element from the array
  // addressed by the path before the last "[".
  virtual void RemoveByPath(std::string_view path);
  // Removes the member.
  virtual void Delete(std::string_view path);
  // 0 or 4: root := empty object; 5: root := empty array; else nothing.
  virtual void Reset(int type);
  // Root := the value as text, or parsed as JSON when raw (nothing when not
  // JSON).
  virtual void SetRoot(std::string_view value, bool raw = false);
  // True when the member exists and is not null.
  virtual bool Has(std::string_view path) const;
  // The member's keys in order (an array's are "0", "1", ...) into `keys`;
  // returns their number. "toJSONString" and "parseJSON" are never reported.
  virtual int GetKeys(std::vector<Text>& keys, std::string_view path = {}) const;
  // The type code of the member (kNull when absent).
  virtual int GetType(std::string_view path = {}) const;
  // Root := empty object.
  virtual void Clear();
  // A further reference to this document's content.
  virtual JsonDocument* SharedContent();

  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

 protected:
  JsonDocument();
  virtual ~JsonDocument();

 private:
  // Shared by Copy and SharedContent; replaced (not changed) by Parse, Init,
  // Clear, Reset and SetRoot.
  std::shared_ptr<json_detail::Value> root_;
};

// Owns a document and calls Destroy when it goes out of scope.
struct JsonDocumentDeleter {
  void operator()(JsonDocument* doc) const {
    if (doc) doc->Destroy();
  }
};
using JsonDocumentPtr = std::unique_ptr<JsonDocument, JsonDocumentDeleter>;
