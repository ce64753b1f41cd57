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

Text Base64Encode(std::string_view bytes) {
  Text out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned b0 = static_cast<unsigned char>(bytes[i]);
    unsigned b1 = static_cast<unsigned char>(bytes[i + 1]);
    unsigned b2 = static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out += kAlphabet[b2 & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned b0 = static_cast<unsigned char>(bytes[i]);
    unsigned b1 = rest > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += rest > 1 ? kAlphabet[(b1 & 15) << 2] : '=';
    out += '=';
  }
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
      out += Base64EncodeText(*value);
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
    out += Base64EncodeText(chapter.Title);
    out += "\",\"Url\":\"";
    out += Base64EncodeText(chapter.Url);
    out += "\"}";
  }
  out += "}}";
  return out;
}
