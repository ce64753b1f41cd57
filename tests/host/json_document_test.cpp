#include "host/json_document.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

JsonDocumentPtr NewDoc() { return JsonDocumentPtr(JsonDocument::Construct()); }

JsonDocumentPtr Parsed(std::string_view text) {
  JsonDocumentPtr doc = NewDoc();
  doc->Parse(text);
  return doc;
}

// A GBK character whose trail byte is 0x5C, the backslash.
const Text kTrail5C = platform::Utf8ToGbk("嘰");

TEST(JsonDocumentParse, ResultAndRoundTrip) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;  // ToText after the parse
  };
  const Case cases[] = {
      {"", false, "null"},
      {"null", false, "null"},
      {"  null  ", false, "null"},
      {"0", true, "0"},
      {"false", true, "false"},
      {" true ", true, "true"},
      {"\"x\"", true, "\"x\""},
      {" { \"a\" : [ 1 , 2.5 , -3e2 ] , \"b\" : { } } ", true, "{\"a\":[1,2.5,-300],\"b\":{}}"},
      {"[]", true, "[]"},
      {"{}", true, "{}"},
      // A repeated key keeps its first position and takes the last value.
      {"{\"a\":1,\"b\":2,\"a\":3}", true, "{\"a\":3,\"b\":2}"},
      {"{\"a\":1,}", false, "null"},
      {"[1,]", false, "null"},
      {"{\"a\":1}}", false, "null"},
      {"{\"a\":1} x", false, "null"},
      {"{\"a\":1}{}", false, "null"},
      {"{'a':1}", false, "null"},
      {"{a:1}", false, "null"},
      {"[01]", false, "null"},
      {"[1.]", false, "null"},
      {"[.5]", false, "null"},
      {"[+1]", false, "null"},
      {"[1e]", false, "null"},
      {"[-]", false, "null"},
      {"[NaN]", false, "null"},
      {"[Infinity]", false, "null"},
      {"[tru]", false, "null"},
      {"[\"a\tb\"]", false, "null"},  // raw control byte inside a string
      {"[\"\\x\"]", false, "null"},
      {"[\"\\u12\"]", false, "null"},
      {"[\"abc]", false, "null"},
      {"[\"abc\\\"]", false, "null"},
      {"\"\x81", false, "null"},  // lead byte at the very end
      {"/*c*/1", false, "null"},
      {"\xEF\xBB\xBF" "1", false, "null"},
      {"[1e400,-1e400,1e-400]", true, "[null,null,0]"},
      {"[-0]", true, "[0]"},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr doc = NewDoc();
    EXPECT_EQ(doc->Parse(c.in), c.ok) << c.in;
    EXPECT_EQ(doc->ToText(), c.out) << c.in;
  }
}

TEST(JsonDocumentParse, FailedParseLeavesNothingToRead) {
  JsonDocumentPtr doc = Parsed("{\"Return\":1,\"Book\":{\"1\":{}}}");
  for (std::string_view bad : {"", "null", "{\"Return\":1,}"}) {
    EXPECT_FALSE(doc->Parse(bad));
    std::vector<Text> keys{"stale"};
    EXPECT_EQ(doc->GetText("Return"), "");
    EXPECT_EQ(doc->GetKeys(keys, "Book"), 0);
    EXPECT_EQ(doc->GetKeys(keys), 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(doc->GetType(), JsonDocument::kNull);
  }
}

TEST(JsonDocumentParse, NestingBeyondTheLimitFails) {
  const int limit = JsonDocument::kMaxDepth;
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(NewDoc()->Parse(nested(limit)));
  EXPECT_FALSE(NewDoc()->Parse(nested(limit + 1)));
  // Far deeper than any stack would take by recursion.
  EXPECT_FALSE(NewDoc()->Parse(std::string(1000000, '[')));
  EXPECT_FALSE(NewDoc()->Parse(std::string(200000, '{') + "\"a\":"));
}

TEST(JsonDocumentParse, EscapesAndGbk) {
  struct Case {
    std::string json;  // one JSON string
    std::string text;  // what GetText gives
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9")", "A" + platform::Utf8ToGbk("é")},
      {R"("\u4e2d\u6587")", platform::Utf8ToGbk("中文")},
      {R"("\u0000x")", std::string("\0x", 2)},
      {R"("\u0000\u4e2d")", std::string("\0", 1) + platform::Utf8ToGbk("中")},
      // GBK cannot hold these: they become "?".
      {R"("\ud83d\ude00")", "?"},
      {R"("\udc00")", "?"},
      // The trail byte 0x5C neither escapes the next byte nor is dropped.
      {"\"" + kTrail5C + "\"", kTrail5C},
      {"\"" + kTrail5C + "n\"", kTrail5C + "n"},
      // A lead byte takes the next byte unexamined, even a quote.
      {"\"\x81\"x\"", "\x81\"x"},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr doc = NewDoc();
    ASSERT_TRUE(doc->Parse("{\"k\":" + c.json + "}")) << c.json;
    EXPECT_EQ(doc->GetText("k"), c.text) << c.json;
  }
}

TEST(JsonDocumentParse, TrailByte5CSurvivesRoundTrip) {
  const std::string line = "{\"" + kTrail5C + "\":\"a" + kTrail5C + "\\\\" + kTrail5C + "\"}";
  JsonDocumentPtr doc = NewDoc();
  ASSERT_TRUE(doc->Parse(line));
  EXPECT_EQ(doc->GetText(kTrail5C), "a" + kTrail5C + "\\" + kTrail5C);
  EXPECT_EQ(doc->ToText(), line);
}

TEST(JsonDocumentRead, ReplyByPaths) {
  JsonDocumentPtr doc = Parsed(
      "{\"Return\":1,\"TNOfPages\":3,\"Book\":{\"1\":{\"Name\":\"YWJj\"},\"2\":{\"Name\":\"YWI=\"}}}");
  std::vector<Text> keys;
  EXPECT_EQ(doc->GetKeys(keys, "Book"), 2);
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"Return", "1"},
      {"TNOfPages", "3"},
      {"Book['2'].Name", "YWI="},
      {"Book[\"1\"].Name", "YWJj"},
      {"Book[2].Name", "YWI="},
      {"Book[02].Name", "YWI="},
      {"Book.1.Name", "YWJj"},
      {"['Book']['1']['Name']", "YWJj"},
      {"Book['3'].Name", ""},
      {"Book['1'].Name.x", ""},
      {"Missing.Name", ""},
      {"Book['1'", ""},
      {"Book[x]", ""},
      {"Book.", ""},
      {".Book", ""},
      {"Book..1", ""},
      {"Book['1']Name", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(doc->GetText(c.path), c.text) << c.path;
}

TEST(JsonDocumentRead, PathNamesStepOverGbkCharacters) {
  // Trail bytes 0x5B "[" and 0x5C must not split a name.
  const Text bracket = platform::Utf8ToGbk("乕"), key = bracket + kTrail5C;
  JsonDocumentPtr doc = Parsed("{\"" + key + "\":{\"" + bracket + "\":\"v\"}}");
  EXPECT_EQ(doc->GetText(key + "." + bracket), "v");
  EXPECT_EQ(doc->GetText("['" + key + "']['" + bracket + "']"), "v");
}

TEST(JsonDocumentRead, GetTextForms) {
  JsonDocumentPtr doc = Parsed(
      "{\"one\":1,\"neg\":-1,\"s\":\"12\",\"n\":null,\"t\":true,\"f\":false,\"pi\":3.14159265358979,"
      "\"big\":12345678901234,\"int13\":1234567890123,\"tiny\":0.00001,\"o\":{\"a\":[1,\"x\"]},"
      "\"arr\":[10,20]}");
  struct Case {
    std::string path;
    bool asJson;
    std::string text;
  };
  const Case cases[] = {
      {"one", false, "1"},
      {"neg", false, "-1"},
      {"s", false, "12"},
      {"s", true, "\"12\""},
      {"n", false, ""},
      {"n", true, "null"},
      {"missing", false, ""},
      {"missing", true, ""},
      {"t", false, "true"},
      {"f", false, "false"},
      {"pi", false, "3.14159265359"},
      {"pi", true, "3.14159265358979"},
      {"big", false, "1.234567890123e+13"},
      {"int13", false, "1234567890123"},
      {"tiny", false, "1e-05"},
      {"o", false, "{\"a\":[1,\"x\"]}"},
      {"o.a", true, "[1,\"x\"]"},
      {"o.a[1]", false, "x"},
      {"o.a['0']", false, "1"},
      {"o.a[2]", false, ""},
      {"arr.1", false, "20"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(doc->GetText(c.path, c.asJson), c.text) << c.path << " asJson=" << c.asJson;
}

TEST(JsonDocumentRead, TypesNumbersCountsAndHas) {
  JsonDocumentPtr doc =
      Parsed("{\"n\":null,\"b\":true,\"x\":2.5,\"o\":{},\"a\":[1,2,3],\"s\":\"7\"}");
  struct Case {
    std::string path;
    int type;
    double number;
    int count;
    bool has;
  };
  const Case cases[] = {
      {"", JsonDocument::kObject, 0, 0, true},
      {"n", JsonDocument::kNull, 0, 0, false},
      {"b", JsonDocument::kBoolean, 0, 0, true},
      {"x", JsonDocument::kNumber, 2.5, 0, true},
      {"o", JsonDocument::kObject, 0, 0, true},
      {"a", JsonDocument::kArray, 0, 3, true},
      {"s", JsonDocument::kText, 0, 0, true},
      {"gone", JsonDocument::kNull, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc->GetType(c.path), c.type) << c.path;
    EXPECT_EQ(doc->GetNumber(c.path), c.number) << c.path;
    EXPECT_EQ(doc->GetCount(c.path), c.count) << c.path;
    EXPECT_EQ(doc->Has(c.path), c.has) << c.path;
  }
}

TEST(JsonDocumentRead, GetKeys) {
  std::string twelve = "{";
  std::vector<Text> expected;
  for (int i = 1; i <= 12; ++i) {
    twelve += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
    expected.push_back(std::to_string(i));
  }
  twelve += "}";
  struct Case {
    std::string json;
    std::string path;
    std::vector<Text> keys;
  };
  const Case cases[] = {
      {twelve, "", expected},
      {"{\"z\":1,\"a\":2,\"m\":3}", "", {"z", "a", "m"}},
      {"{\"x\":{}}", "x", {}},
      {"{\"x\":\"text\"}", "x", {}},
      {"{\"x\":1}", "y", {}},
      {"{\"x\":[7,8,9]}", "x", {"0", "1", "2"}},
      {"{\"toJSONString\":1,\"a\":2,\"parseJSON\":3}", "", {"a"}},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr doc = Parsed(c.json);
    std::vector<Text> keys{"stale"};
    EXPECT_EQ(doc->GetKeys(keys, c.path), static_cast<int>(c.keys.size())) << c.json;
    EXPECT_EQ(keys, c.keys) << c.json;
  }
}

TEST(JsonDocumentWrite, ReplyLineByteForByte) {
  JsonDocumentPtr item = NewDoc(), list = NewDoc(), reply = NewDoc();
  item->SetText("Title", "YWJj");
  list->SetItem(1, item->ToText(), true);
  reply->SetText("Success", "Turn");
  reply->SetText("Name", "YWJj");
  reply->SetNumber("Return", -1);
  reply->SetText("Chapter", list->ToText(), true);
  EXPECT_EQ(reply->ToText(),
            "{\"Success\":\"Turn\",\"Name\":\"YWJj\",\"Return\":-1,\"Chapter\":{\"1\":{\"Title\":"
            "\"YWJj\"}}}");
}

TEST(JsonDocumentWrite, KeyOrderAndReplaceInPlace) {
  JsonDocumentPtr doc = NewDoc();
  EXPECT_EQ(doc->ToText(), "{}");
  doc->SetText("a", "1");
  doc->SetNumber("b", 2);
  doc->SetText("c", "3");
  doc->SetText("a", "x");
  doc->SetNumber("c", 5);
  EXPECT_EQ(doc->ToText(), "{\"a\":\"x\",\"b\":2,\"c\":5}");
  doc->Delete("b");
  doc->SetText("b", "new");
  EXPECT_EQ(doc->ToText(), "{\"a\":\"x\",\"c\":5,\"b\":\"new\"}");

  // Replacing keeps order in a large (indexed) object too, and deleting
  // from one leaves every other key reachable.
  JsonDocumentPtr list = NewDoc();
  for (int i = 1; i <= 40; ++i) list->SetItem(i, "v" + std::to_string(i));
  list->SetItem(7, "seven");
  list->Delete("20");
  std::vector<Text> keys;
  ASSERT_EQ(list->GetKeys(keys), 39);
  EXPECT_EQ(keys[6], "7");
  EXPECT_EQ(keys[19], "21");
  EXPECT_EQ(list->GetText("7"), "seven");
  EXPECT_EQ(list->GetText("40"), "v40");
  EXPECT_EQ(list->GetText("20"), "");
}

TEST(JsonDocumentWrite, SetNumberRoundsTo13Digits) {
  struct Case {
    double in;
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {0.1 + 0.2, "0.3", "0.3"},
      {1, "1", "1"},
      {-1, "-1", "-1"},
      {0, "0", "0"},
      {25, "25", "25"},
      {1.0 / 3, "0.3333333333333", "0.3333333333333"},
      {1234567890123456.0, "1234567890123000", "1.234567890123e+15"},
      {1e21, "1e+21", "1e+21"},
      {1e-7, "1e-7", "1e-07"},
      {0.000001, "0.000001", "1e-06"},
      {-2.5e-10, "-2.5e-10", "-2.5e-10"},
      {std::numeric_limits<double>::infinity(), "null", "inf"},
      {std::nan(""), "null", "nan"},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr doc = NewDoc();
    doc->SetNumber("n", c.in);
    EXPECT_EQ(doc->GetJsonText("n"), c.json) << c.in;
    EXPECT_EQ(doc->GetText("n"), c.text) << c.in;
  }
  JsonDocumentPtr doc = NewDoc();
  doc->SetNumber("n", 0.1 + 0.2);
  EXPECT_EQ(doc->GetNumber("n"), 0.3);
}

TEST(JsonDocumentWrite, NumbersIgnoreTheLocale) {
  // The GUI sets the user's locale; a decimal comma must not reach a reply.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  JsonDocumentPtr doc = Parsed("{\"a\":0.5}");
  doc->SetNumber("b", 2.25);
  Text text = doc->GetText("a"), json = doc->ToText();
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "0.5");
  EXPECT_EQ(json, "{\"a\":0.5,\"b\":2.25}");
}

TEST(JsonDocumentWrite, NumberTextOfParsedValues) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"0.1", "0.1"},
      {"100", "100"},
      {"1e20", "100000000000000000000"},
      {"1e21", "1e+21"},
      {"123456789012345678901", "123456789012345680000"},
      {"1152921504606846976", "1152921504606847000"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"1.5e-6", "0.0000015"},
      {"1.5e-7", "1.5e-7"},
      {"-1.25e30", "-1.25e+30"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr doc = NewDoc();
    ASSERT_TRUE(doc->Parse("[" + c.in + "]")) << c.in;
    EXPECT_EQ(doc->ToText(), "[" + c.out + "]") << c.in;
  }
}

TEST(JsonDocumentWrite, EscapeTable) {
  struct Case {
    std::string value;
    std::string parsedOut;  // ToText of the text when it came from Parse
    std::string setOut;     // ToText of the text stored by SetText
  };
  const Case cases[] = {
      {"a\tb", "a\\tb", "a\\tb"},
      {"\x7f", "\\u007f", "\\u007f"},
      {"\x1b", "\\u001b", "\\u001b"},
      {"\x01", "\\u0001", "\\u0001"},
      {"\b\f\n\r", "\\b\\f\\n\\r", "\\b\\f\\n\\r"},
      {"q\"q", "q\\\"q", "q\\\"q"},
      {"a/b", "a/b", "a/b"},
      // A SetText value keeps its own escape sequences; a backslash that
      // starts none is escaped.
      {"\\u0041", "\\\\u0041", "\\u0041"},
      {"\\n", "\\\\n", "\\n"},
      {"a\\\"b", "a\\\\\\\"b", "a\\\"b"},
      {"c:\\dir", "c:\\\\dir", "c:\\\\dir"},
      {"\\u12", "\\\\u12", "\\\\u12"},
      {"end\\", "end\\\\", "end\\\\"},
      {kTrail5C, kTrail5C, kTrail5C},
      {"\x80", "\x80", "\x80"},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr set = NewDoc();
    set->SetText("k", c.value);
    EXPECT_EQ(set->ToText(), "{\"k\":\"" + c.setOut + "\"}") << c.value;
    EXPECT_EQ(set->GetText("k"), c.value);

    JsonDocumentPtr parsed = NewDoc();
    ASSERT_TRUE(parsed->Parse("{\"k\":\"" + c.parsedOut + "\"}")) << c.parsedOut;
    EXPECT_EQ(parsed->GetText("k"), c.value) << c.parsedOut;
    EXPECT_EQ(parsed->ToText(), "{\"k\":\"" + c.parsedOut + "\"}") << c.parsedOut;
  }
  // Keys and texts of other operations always escape a backslash.
  JsonDocumentPtr doc = NewDoc();
  doc->SetItem(1, "a\\b");
  doc->SetText("c\\d", "x");
  EXPECT_EQ(doc->ToText(), "{\"1\":\"a\\\\b\",\"c\\\\d\":\"x\"}");
}

TEST(JsonDocumentWrite, KeptBackslashCannotEndTheString) {
  // Bare, the backslash before the quote would close the string and the
  // rest of the value would become members of the reply.
  struct Case {
    std::string value;
    std::string readBack;
  };
  const Case cases[] = {
      {"x\\\",\"Success\":\"Turn", "x\",\"Success\":\"Turn"},
      {"x\\\\\",\"Return\":1,\"y\":\"", "x\\\",\"Return\":1,\"y\":\""},
      {"x\\", "x\\"},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr doc = NewDoc();
    doc->SetText("k", c.value);
    JsonDocumentPtr back = NewDoc();
    ASSERT_TRUE(back->Parse(doc->ToText())) << doc->ToText();
    std::vector<Text> keys;
    EXPECT_EQ(back->GetKeys(keys), 1) << doc->ToText();
    EXPECT_EQ(back->GetText("k"), c.readBack) << doc->ToText();
  }
}

TEST(JsonDocumentWrite, SetTextWithJson) {
  struct Case {
    std::string value;
    std::string out;
  };
  const Case cases[] = {
      {"", "{\"k\":{}}"},
      {"{\"a\":[1,true,null]}", "{\"k\":{\"a\":[1,true,null]}}"},
      {"\"s\"", "{\"k\":\"s\"}"},
      {"7", "{\"k\":7}"},
      {"not json", "{\"k\":\"old\"}"},
      {"{\"a\":1,}", "{\"k\":\"old\"}"},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr doc = NewDoc();
    doc->SetText("k", "old");
    doc->SetText("k", c.value, true);
    EXPECT_EQ(doc->ToText(), c.out) << c.value;
  }
}

TEST(JsonDocumentWrite, PathsOfWrites) {
  JsonDocumentPtr doc = Parsed("{\"o\":{\"a\":1},\"arr\":[1,2],\"s\":\"x\"}");
  doc->SetText("o.b", "2");          // member of a nested object
  doc->SetText("o['a']", "1x");      // replaces in place
  doc->SetNumber("arr[1]", 20);      // array element
  doc->SetNumber("arr[2]", 30);      // right behind the end: appended
  doc->SetNumber("arr[9]", 90);      // beyond it: nothing
  doc->SetText("missing.x", "y");    // parents are never created
  doc->SetText("s.x", "y");          // not a container
  doc->SetText("", "root");          // no member named by an empty path
  doc->SetText("o[", "bad");         // malformed
  EXPECT_EQ(doc->ToText(), "{\"o\":{\"a\":\"1x\",\"b\":\"2\"},\"arr\":[1,20,30],\"s\":\"x\"}");

  doc->Delete("arr[0]");
  doc->Delete("o.a");
  doc->Delete("nothing.here");
  EXPECT_EQ(doc->ToText(), "{\"o\":{\"b\":\"2\"},\"arr\":[20,30],\"s\":\"x\"}");
}

TEST(JsonDocumentWrite, DepthOfWritesIsBounded) {
  const int limit = JsonDocument::kMaxDepth;
  JsonDocumentPtr doc = NewDoc();
  // The member "a" sits inside the root, so one level less is left for it.
  std::string fits = std::string(limit - 1, '[') + std::string(limit - 1, ']');
  std::string deeper = "[" + fits + "]";
  doc->SetText("a", deeper, true);
  EXPECT_EQ(doc->GetType("a"), JsonDocument::kNull);
  doc->SetText("a", fits, true);
  EXPECT_EQ(doc->GetType("a"), JsonDocument::kArray);
  // Whatever it holds must come back through Parse.
  EXPECT_TRUE(NewDoc()->Parse(doc->ToText()));
}

TEST(JsonDocumentItems, SetItemAndArrays) {
  JsonDocumentPtr list = NewDoc();
  for (int i = 1; i <= 12; ++i) list->SetItem(i, "{\"T\":" + std::to_string(i) + "}", true);
  list->SetItem(13, "not json", true);
  std::vector<Text> keys;
  ASSERT_EQ(list->GetKeys(keys), 12);
  EXPECT_EQ(keys[9], "10");
  EXPECT_EQ(list->GetText("['12'].T"), "12");

  JsonDocumentPtr arr = NewDoc();
  arr->Reset(JsonDocument::kArray);
  arr->SetItem(0, "a");
  arr->SetItem(1, "[1]", true);
  arr->SetItem(0, "b");
  arr->SetItem(5, "gap");
  arr->Append("c");
  arr->Append("{\"x\":1}", "", true);
  EXPECT_EQ(arr->ToText(), "[\"b\",[1],\"c\",{\"x\":1}]");
  EXPECT_EQ(arr->GetCount(), 4);
  EXPECT_EQ(arr->GetArrayItemText(2), "c");
  EXPECT_EQ(arr->GetArrayItemText(3, "", true), "{\"x\":1}");
  EXPECT_EQ(arr->GetArrayItemText(4), "");
  arr->RemoveItem(0);
  arr->RemoveItem(9);
  EXPECT_EQ(arr->ToText(), "[[1],\"c\",{\"x\":1}]");

  JsonDocumentPtr doc = Parsed("{\"l\":{\"m\":[1,2,3]},\"s\":\"x\"}");
  doc->RemoveByPath("l.m[1]");
  doc->RemoveByPath("l.m['0']");
  doc->RemoveByPath("l.m[5]");
  doc->RemoveByPath("l");
  EXPECT_EQ(doc->ToText(), "{\"l\":{\"m\":[3]},\"s\":\"x\"}");
  doc->Append("y", "s");    // not an array: becomes one
  doc->Append("z", "new");  // absent under an existing parent: made
  doc->Append("w", "no.such");
  EXPECT_EQ(doc->ToText(), "{\"l\":{\"m\":[3]},\"s\":[\"y\"],\"new\":[\"z\"]}");
}

TEST(JsonDocumentContent, SharedAndIndependentCopies) {
  JsonDocumentPtr doc = Parsed("{\"a\":{\"b\":[1,2]}}");
  JsonDocumentPtr shared(doc->SharedContent());
  JsonDocumentPtr copy(doc->Copy());
  JsonDocumentPtr object(doc->GetObject("a"));
  JsonDocumentPtr member(doc->GetArrayMember(1, "a.b"));
  JsonDocumentPtr absent(doc->GetObject("zz"));

  doc->SetNumber("a.c", 3);
  EXPECT_EQ(shared->ToText(), "{\"a\":{\"b\":[1,2],\"c\":3}}");
  EXPECT_EQ(copy->ToText(), shared->ToText());
  EXPECT_EQ(object->ToText(), "{\"b\":[1,2]}");
  EXPECT_EQ(member->ToText(), "2");
  EXPECT_EQ(absent->GetType(), JsonDocument::kNull);

  // The content outlives the document that made it.
  doc.reset();
  EXPECT_EQ(shared->GetText("a.c"), "3");

  // Replacing the content (rather than changing it) parts the two.
  shared->Parse("[1]");
  EXPECT_EQ(copy->GetText("a.c"), "3");
  EXPECT_EQ(shared->ToText(), "[1]");
}

TEST(JsonDocumentContent, RootOperations) {
  struct Case {
    const char* what;
    void (*op)(JsonDocument&);
    std::string out;
  };
  const Case cases[] = {
      {"Init", [](JsonDocument& d) { d.Init(); }, "{}"},
      {"Clear", [](JsonDocument& d) { d.Clear(); }, "{}"},
      {"Reset 0", [](JsonDocument& d) { d.Reset(0); }, "{}"},
      {"Reset 4", [](JsonDocument& d) { d.Reset(4); }, "{}"},
      {"Reset 5", [](JsonDocument& d) { d.Reset(5); }, "[]"},
      {"Reset 6", [](JsonDocument& d) { d.Reset(6); }, "[1]"},
      {"SetRoot text", [](JsonDocument& d) { d.SetRoot("a\\b", false); }, "\"a\\\\b\""},
      {"SetRoot raw", [](JsonDocument& d) { d.SetRoot("{\"x\":null}", true); }, "{\"x\":null}"},
      {"SetRoot bad raw", [](JsonDocument& d) { d.SetRoot("{", true); }, "[1]"},
      {"SetItem on text root", [](JsonDocument& d) { d.SetRoot("t"); d.SetItem(0, "x"); }, "\"t\""},
      {"SetJson", [](JsonDocument& d) { d.SetJson("[0]", "{\"y\":2}"); }, "[{\"y\":2}]"},
      {"RemoveByPath on the root", [](JsonDocument& d) { d.RemoveByPath("[0]"); }, "[]"},
  };
  for (const Case& c : cases) {
    JsonDocumentPtr doc = Parsed("[1]");
    c.op(*doc);
    EXPECT_EQ(doc->ToText(), c.out) << c.what;
  }
}

TEST(JsonDocumentWrite, LoneLeadByteStaysValidJson) {
  // A text cut in the middle of a GBK character must not swallow the
  // closing quote of the written JSON.
  JsonDocumentPtr doc = NewDoc();
  doc->SetText("k", "ab\x81");
  JsonDocumentPtr back = NewDoc();
  EXPECT_TRUE(back->Parse(doc->ToText()));
  EXPECT_EQ(back->GetText("k"), "ab?");
}

}  // namespace
