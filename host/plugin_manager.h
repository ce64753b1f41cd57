// The program's one point of contact with the site plug-ins.
//
// The list of plug-ins is filled once, on the main thread, by
// DiscoverPlugins before any worker starts, and only read afterwards, by
// every thread at once and without a lock. The requests (Search, GetBook,
// GetDetails) keep nothing between calls, so any number of threads may make
// them at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "host/plugin_contract.h"
#include "host/plugin_records.h"

class PluginManager {
 public:
  PluginManager() = default;
  PluginManager(const PluginManager&) = default;
  PluginManager& operator=(const PluginManager&) = default;
  virtual ~PluginManager() = default;

  // Forgets every plug-in. The libraries stay loaded until the program ends.
  virtual void Destroy();
  // A new manager holding a deep copy of the list.
  virtual std::unique_ptr<PluginManager> Clone() const;
  // Loads the library, binds its exports, asks it for its info text and
  // appends it to the list. Returns its handle, or nullptr when it is not a
  // usable plug-in (it is then freed again, silently).
  virtual platform::ModuleHandle LoadPlugin(const Text& path);
  // The identity of a library file: 16 hex digits of its MD5.
  virtual Text ComputePluginId(const Text& path) const;
  // Fills the six info fields of `info` from an info text; true when name,
  // version, author and description are all present.
  virtual bool ParseInfo(const Text& infoText, PluginInfo& info) const;
  // Frees the first listed plug-in with this file name and drops it.
  virtual bool UnloadPlugin(const Text& fileName);
  // A book from the plug-in that claims `url`; `ok` tells whether it worked.
  // withCover asks for the cover picture, fullList for every chapter rather
  // than only the latest one.
  virtual BookRecord GetBook(const Text& url, bool withCover, bool fullList, bool& ok) const;
  // A chapter's text from the plug-in that claims `url`.
  virtual ChapterRecord GetDetails(const Text& url, bool& ok) const;
  // Searches with the engine at 1-based `engineIndex`, or with every engine
  // in list order when it is 0 until one answers 1. Returns the result code:
  // 1 worked, 0 nothing found, -1 failed. Once `stop` is asked no further
  // engine is asked; the outputs keep what the engines asked so far wrote.
  virtual int Search(int engineIndex, const Text& keyword, int page,
                     std::vector<SearchResult>& results, int& pageCount,
                     std::stop_token stop = {}) const;
  // Replaces `out` with a copy of the list; returns the number of plug-ins.
  virtual int ListPlugins(std::vector<PluginInfo>& out) const;
  // The form in which a text is passed to an export.
  virtual const char* TextPointer(const Text& text) const;
  // 1-based position of the first plug-in whose domain list claims the
  // address, 0 when none does.
  virtual int FindPluginByUrl(const Text& url) const;

 private:
  std::vector<PluginInfo> plugins_;
};

// Every call into a plug-in goes through these, one per export signature.
// A null export address gives a null reply.
const char* CallPluginExport(void* address);
const char* CallPluginExport(void* address, const char* text);
const char* CallPluginExport(void* address, const char* text, int32_t number);
const char* CallPluginExport(void* address, const char* text, int32_t first, int32_t second);

// Loads every "*.dll" of `directory` into Plugins, in name order. When none
// is usable, tells the user and ends the program (see host/app_services.h).
void DiscoverPlugins(const Text& directory);

// Book and chapter requests through Plugins.
BookRecord FetchBook(const Text& url, bool withCover, bool fullList, bool& ok);
ChapterRecord FetchChapter(const Text& url, bool& ok);

// A book reply's update text as a date-time: year, month, day, hour, minute,
// second with optional separators (- / . : and 年月日时分秒, full-width forms
// too). A text that is not a valid date gives -657434.0 (0100-01-01).
DateTime TextToDateTime(const Text& text);

// The program-wide plug-in list.
extern PluginManager Plugins;
// The engine saved in the settings, read before the plug-ins are loaded; a
// plug-in with this identity becomes the selected engine.
extern Text ConfiguredEngineId;
// The engine used by searches: a 1-based position in Plugins, 0 for every
// engine in turn. Written by the main thread, read by the search worker.
extern std::atomic<int32_t> EngineIndex;
