// The outer layer every site plug-in is built from: the four exports Init,
// Search, GetBook and GetDetails, and the replies the module keeps for them.
//
// A site plug-in describes itself with one struct of static members and
// instantiates the exports with it, in exactly one of its source files:
//
//   #include "plugins/common/plugin_module.h"
//
//   struct Tanglebrook {
//     static PluginInfoValues InfoValues();          // the six info values, GBK
//     static Text ScrapeSearch(const Text& keyword, int32_t page);
//     static Text ScrapeBook(const Text& url, int32_t withCover, int32_t latestOnly);
//     static Text ScrapeChapter(const Text& url);
//   };
//   QV_PLUGIN_EXPORTS(Tanglebrook)
//
// and builds with qv_add_site_plugin(Tanglebrook SOURCES ...) from
// plugins/common/CMakeLists.txt, which makes bin/plugins/Tanglebrook.dll
// with every symbol hidden except the four exports.
//
// An export copies its text argument (a null one is ""), calls the site
// operation with the copy and the integers unchanged, and keeps the reply
// it returns: per export and per calling thread, the last reply stays valid
// until that thread calls the same export again (it is freed only after the
// new one is made), until the thread ends, or until the library is unloaded.
// The site operations run on the host's worker threads, several at a time;
// each call must work on its own objects. No exception leaves an export: one
// that escapes a site operation gives that export's failure reply.
#pragma once

#include <cstdint>

#include "host/plugin_contract.h"
#include "host/types.h"
#include "plugins/common/plugin_records.h"
#include "plugins/common/reply_builders.h"

enum class PluginExport { kInit, kSearch, kGetBook, kGetDetails };

// A plug-in's own copy of an export's text argument; null gives "".
Text DuplicateText(const char* argument);
// Keeps `reply` as the calling thread's last reply of `which` (freeing the
// one kept before) and returns its address.
const char* KeepReply(PluginExport which, Text reply);
// Frees every kept reply of every thread. Runs when the library is unloaded.
void ReleaseReplies();

// The info text of the plug-in whose site values `Site` holds.
template <typename Site>
Text BuildPluginInfo() {
  return FormatPluginInfo(Site::InfoValues());
}

// The bodies of the four exports; QV_PLUGIN_EXPORTS wraps them.
template <typename Site>
struct PluginExports {
  static const char* Init() noexcept {
    try {
      return KeepReply(PluginExport::kInit, BuildPluginInfo<Site>());
    } catch (...) {
      return "";
    }
  }
  static const char* Search(const char* keyword, int32_t page) noexcept {
    try {
      Text reply;
      {
        Text copy = DuplicateText(keyword);
        reply = Site::ScrapeSearch(copy, page);
      }
      return KeepReply(PluginExport::kSearch, std::move(reply));
    } catch (...) {
      return "{\"Return\":-1,\"TNOfPages\":0,\"Book\":{}}";
    }
  }
  static const char* GetBook(const char* url, int32_t withCover, int32_t latestOnly) noexcept {
    try {
      Text reply;
      {
        Text copy = DuplicateText(url);
        reply = Site::ScrapeBook(copy, withCover, latestOnly);
      }
      return KeepReply(PluginExport::kGetBook, std::move(reply));
    } catch (...) {
      return "{\"Success\":\"Flase\"}";
    }
  }
  static const char* GetDetails(const char* url) noexcept {
    try {
      Text reply;
      {
        Text copy = DuplicateText(url);
        reply = Site::ScrapeChapter(copy);
      }
      return KeepReply(PluginExport::kGetDetails, std::move(reply));
    } catch (...) {
      return "{\"Success\":\"Flase\"}";
    }
  }
};

// Defines the four exported functions for the site struct `Site`, with the
// signatures and calling convention of host/plugin_contract.h.
#define QV_PLUGIN_EXPORTS(Site)                                                                    \
  QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL Init(void) {                                         \
    return PluginExports<Site>::Init();                                                            \
  }                                                                                                \
  QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL Search(const char* keyword, int32_t page) {          \
    return PluginExports<Site>::Search(keyword, page);                                             \
  }                                                                                                \
  QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL GetBook(const char* url, int32_t withCover,          \
                                                              int32_t latestOnly) {                \
    return PluginExports<Site>::GetBook(url, withCover, latestOnly);                               \
  }                                                                                                \
  QV_PLUGIN_EXPORT const char* QV_PLUGIN_CALL GetDetails(const char* url) {                        \
    return PluginExports<Site>::GetDetails(url);                                                   \
  }
