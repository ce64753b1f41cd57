#include "plugins/common/reply_builders.h"

#include <utility>

#include "host/json_document.h"
#include "platform/codepage.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The labels are GBK; made once from their UTF-8 spelling.
const Text& Label(int i) {
  static const Text labels[6] = {
      platform::Utf8ToGbk("插件名称"), platform::Utf8ToGbk("插件版本"),
      platform::Utf8ToGbk("插件作者"), platform::Utf8ToGbk("插件说明"),
      platform::Utf8ToGbk("域名"),     platform::Utf8ToGbk("插件KEY"),
  };
  return labels[i];
}

const char* SuccessWord(bool success) { return success ? "Turn" : "Flase"; }

void SetEncoded(JsonDocument& doc, std::string_view key, std::string_view value) {
  doc.SetText(key, Base64EncodeText(value));
}

}  // namespace

namespace {

// Appends the Base64 of `bytes` to `out`, writing into space sized once:
// reply builders encode every value, and a long book has thousands.
void AppendBase64(Text& out, std::string_view bytes) {
  const size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* w = out.data() + start;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned b0 = p[i], b1 = p[i + 1], b2 = p[i + 2];
    *w++ = kAlphabet[b0 >> 2];
    *w++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *w++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *w++ = kAlphabet[b2 & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const unsigned b0 = p[i];
    const unsigned b1 = rest > 1 ? p[i + 1] : 0;
    *w++ = kAlphabet[b0 >> 2];
    *w++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *w++ = rest > 1 ? kAlphabet[(b1 & 15) << 2] : '=';
    *w++ = '=';
  }
}

}  // namespace

Text Base64Encode(std::string_view bytes) {
  Text out;
  AppendBase64(out, bytes);
  return out;
}

Text Base64EncodeText(std::string_view text) { return Base64Encode(text); }

Text FormatPluginInfo(const PluginInfoValues& v) {
  const Text* values[6] = {&v.Name, &v.Version, &v.Author, &v.Description, &v.Domains, &v.Key};
  Text out;
  for (int i = 0; i < 6; ++i) {
    out += Label(i);
    out += '{';
    out += Base64EncodeText(*values[i]);
    out += "}\r\n";
  }
  return out;
}

Text BuildChapterReply(bool success, const ChapterItem& chapter) {
  JsonDocumentPtr reply(JsonDocument::Construct());
  reply->SetText("Success", SuccessWord(success));
  if (success) {
    SetEncoded(*reply, "Url", chapter.Url);
    SetEncoded(*reply, "Title", chapter.Title);
    SetEncoded(*reply, "Data", chapter.Content);
  }
  return reply->ToText();
}

Text BuildSearchReply(int32_t code, const std::vector<SearchItem>& items, int32_t pageCount) {
  JsonDocumentPtr reply(JsonDocument::Construct());
  reply->SetNumber("Return", code);
  reply->SetNumber("TNOfPages", pageCount);
  // As in the book reply: the rows hold only Base64 values under fixed keys,
  // so they are written straight into the text (the same text the document
  // route gives, without a parse per row and one for the whole list).
  Text out = reply->ToText();
  out.pop_back();  // the closing "}" of the reply object
  out += ",\"Book\":{";
  int i = 0;
  for (const SearchItem& item : items) {
    if (i > 0) out += ',';
    out += '"';
    out += std::to_string(++i);
    out += "\":{";
    const std::pair<const char*, const Text*> fields[] = {
        {"Name", &item.Name},   {"Author", &item.Author}, {"Stats", &item.Stats},
        {"Type", &item.Type},   {"Introduction", &item.Introduction},
        {"Url", &item.Url},     {"Time", &item.Time},     {"PicUrl", &item.PicUrl},
        {"LastChapter", &item.LastChapter},
    };
    bool first = true;
    for (const auto& [key, value] : fields) {
      if (!first) out += ',';
      first = false;
      out += '"';
      out += key;
      out += "\":\"";
      AppendBase64(out, *value);
      out += '"';
    }
    out += '}';
  }
  out += "}}";
  return out;
}

Text BuildBookReply(bool success, const BookItem& book) {
  JsonDocumentPtr reply(JsonDocument::Construct());
  reply->SetText("Success", SuccessWord(success));
  if (!success) return reply->ToText();
  SetEncoded(*reply, "Name", book.Name);
  SetEncoded(*reply, "Author", book.Author);
  SetEncoded(*reply, "Stats", book.Stats);
  SetEncoded(*reply, "Type", book.Type);
  SetEncoded(*reply, "Introduction", book.Introduction);
  SetEncoded(*reply, "Url", book.Url);
  SetEncoded(*reply, "Time", book.Time);
  reply->SetText("PicUrl", Base64Encode(book.Cover));
  // The chapter list is nearly all of a book reply (thousands of entries for
  // a long book). Its keys are decimal numbers and its values Base64, which
  // JSON never escapes, so the list is written straight after the other
  // members instead of going through a document per chapter and being
  // parsed back: the text is the same, at a fraction of the cost.
  Text out = reply->ToText();
  out.pop_back();  // the closing "}" of the reply object
  out.reserve(out.size() + book.Chapters.size() * 64 + 16);
  out += ",\"Chapter\":{";
  int i = 0;
  for (const ChapterItem& chapter : book.Chapters) {
    if (i > 0) out += ',';
    out += '"';
    out += std::to_string(++i);
    out += "\":{\"Title\":\"";
    AppendBase64(out, chapter.Title);
    out += "\",\"Url\":\"";
    AppendBase64(out, chapter.Url);
    out += "\"}";
  }
  out += "}}";
  return out;
}
