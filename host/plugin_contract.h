// The boundary between the program and a site plug-in, shared by both sides.
//
// A plug-in is a shared library exporting four C functions by name. Texts
// cross the boundary as NUL-terminated GBK strings: the caller's arguments
// are valid only during the call, and a reply stays the plug-in's, valid for
// the calling thread until that thread calls the same export again. A null
// pointer on either side is the empty text.
#pragma once

#include <cstdint>

// 32-bit Windows builds use the standard calling convention of exported
// functions (the callee removes its arguments); everywhere else the platform's
// C convention applies.
#if defined(_WIN32) && !defined(_WIN64)
#define QV_PLUGIN_CALL __stdcall
#else
#define QV_PLUGIN_CALL
#endif

// Marks one of the four exports in a plug-in's source; everything else in a
// plug-in stays hidden.
#if defined(_WIN32)
#define QV_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define QV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

extern "C" {
// Init(): the info text, six lines "label{Base64 value}\r\n".
using PluginInitFn = const char*(QV_PLUGIN_CALL*)();
// Search(keyword, page): the search reply; page counts from 1.
using PluginSearchFn = const char*(QV_PLUGIN_CALL*)(const char* keyword, int32_t page);
// GetBook(url, withCover, latestOnly): the book reply; both flags 0 or 1.
using PluginGetBookFn = const char*(QV_PLUGIN_CALL*)(const char* url, int32_t withCover,
                                                     int32_t latestOnly);
// GetDetails(url): the chapter reply.
using PluginGetDetailsFn = const char*(QV_PLUGIN_CALL*)(const char* url);
}

// The export names the host looks up, in the order it looks them up.
inline constexpr const char kPluginInitExport[] = "Init";
inline constexpr const char kPluginSearchExport[] = "Search";
inline constexpr const char kPluginGetBookExport[] = "GetBook";
inline constexpr const char kPluginGetDetailsExport[] = "GetDetails";
