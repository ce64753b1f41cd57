// A site plug-in for the window tests: it answers at once from the keyword,
// so each test picks the reply it needs.
//
//   "slow<ms> ..."   waits <ms> milliseconds first
//   "fail ..."       Return -1          "none ..."  Return 0
//   "odd ..."        Return 7 with results
//   "pages<n> ..."   <n> result pages (1 when not given)
// Every other search answers Return 1 with three books named
// "<keyword> 第<page>页 <i>".
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "host/plugin_contract.h"

namespace {

std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t)in[i] << 16 | (uint8_t)in[i + 1] << 8 | (uint8_t)in[i + 2];
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == in.size()) {
    uint32_t v = (uint8_t)in[i] << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t)in[i] << 16 | (uint8_t)in[i + 1] << 8;
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// GBK bytes of the few Chinese words used below.
const std::string kDi = "\xB5\xDA";    // 第
const std::string kYe = "\xD2\xB3";    // 页
const std::string kXuanhuan = "\xD0\xFE\xBB\xC3";  // 玄幻
const std::string kAuthor = "\xD7\xF7\xD5\xDF";    // 作者

int NumberAfter(const std::string& s, const char* word, int fallback) {
  size_t at = s.find(word);
  if (at == std::string::npos) return fallback;
  return std::atoi(s.c_str() + at + std::strlen(word));
}

}  // namespace

QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL Init() {
  static const std::string info = "\xB2\xE5\xBC\xFE\xC3\xFB\xB3\xC6{" + Base64("FakeSite") + "}\r\n" +
                                  "\xB2\xE5\xBC\xFE\xB0\xE6\xB1\xBE{" + Base64("1.0") + "}\r\n" +
                                  "\xB2\xE5\xBC\xFE\xD7\xF7\xD5\xDF{" + Base64("tests") + "}\r\n" +
                                  "\xB2\xE5\xBC\xFE\xCB\xB5\xC3\xF7{" + Base64("canned replies") + "}\r\n" +
                                  "\xD3\xF2\xC3\xFB{" + Base64("www.fakesite.example") + "}\r\n";
  return info.c_str();
}

QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL Search(const char* keyword, int32_t page) {
  thread_local std::string reply;
  std::string k = keyword ? keyword : "";
  int delay = NumberAfter(k, "slow", 0);
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (k.rfind("fail", 0) == 0) return reply = "{\"Return\":-1,\"TNOfPages\":0,\"Book\":{}}", reply.c_str();
  if (k.rfind("none", 0) == 0) return reply = "{\"Return\":0,\"TNOfPages\":0,\"Book\":{}}", reply.c_str();
  int code = k.rfind("odd", 0) == 0 ? 7 : 1;
  int pages = NumberAfter(k, "pages", 1);
  reply = "{\"Return\":" + std::to_string(code) + ",\"TNOfPages\":" + std::to_string(pages) +
          ",\"Book\":{";
  for (int i = 1; i <= 3; ++i) {
    std::string name = k + " " + kDi + std::to_string(page) + kYe + " " + std::to_string(i);
    if (i > 1) reply += ",";
    reply += "\"" + std::to_string(i) + "\":{\"Name\":\"" + Base64(name) + "\",\"Author\":\"" +
             Base64(kAuthor + std::to_string(i)) + "\",\"Stats\":\"\",\"Type\":\"" +
             Base64(kXuanhuan) + "\",\"Introduction\":\"" + Base64("intro " + std::to_string(i)) +
             "\",\"Url\":\"" + Base64("https://www.fakesite.example/book/" + std::to_string(i)) +
             "\",\"Time\":\"" + Base64("2024-05-0" + std::to_string(i)) + "\",\"PicUrl\":\"" +
             Base64("https://www.fakesite.example/cover/" + std::to_string(i) + ".jpg") +
             "\",\"LastChapter\":\"" + Base64("last " + std::to_string(i)) + "\"}";
  }
  reply += "}}";
  return reply.c_str();
}

// Book 2 of a search is a book whose reply lists no chapter at all, which
// no shipped site sends; every other book fails.
QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL GetBook(const char* url, int32_t, int32_t) {
  thread_local std::string reply;
  const std::string u = url ? url : "";
  if (u != "https://www.fakesite.example/book/2") return "{\"Success\":\"Flase\"}";
  reply = "{\"Success\":\"Turn\",\"Name\":\"" + Base64("no chapters") + "\",\"Author\":\"" +
          Base64(kAuthor) + "\",\"Stats\":\"\",\"Type\":\"" + Base64(kXuanhuan) +
          "\",\"Introduction\":\"\",\"Url\":\"" + Base64(u) + "\",\"Time\":\"" +
          Base64("2024-05-02 10:00:00") + "\",\"PicUrl\":\"\",\"Chapter\":{}}";
  return reply.c_str();
}

QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL GetDetails(const char*) {
  return "{\"Success\":\"Flase\"}";
}
