// A book reply read the way the host reads it (Parse, GetKeys of "Chapter",
// then Chapter['i'].Title and Chapter['i'].Url for every chapter) against
// nlohmann::json parsing the same text alone, and ToText against its dump.
// The chapter counts 200, 10,000 and 20,000 show how the reads scale: the
// ns_per_chapter counter stays flat when lookups do not grow with the book.
// peak_per_text_byte is the most heap a parse holds at once over the reply's
// size (each block counted with its allocator header).
//   build/release/bench/bench_json_document --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "host/json_document.h"
#include "platform/codepage.h"

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void Count(void* p) {
  long long now = g_live += static_cast<long long>(malloc_usable_size(p) + sizeof(size_t));
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= static_cast<long long>(malloc_usable_size(p) + sizeof(size_t));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Built the way a plug-in builds it: one document per chapter, a list
// document filled by SetItem, the list stored into the reply with isJson.
std::string BookReply(int chapters) {
  const std::string title = platform::Utf8ToGbk("第一卷 风起青萍之末 第");
  JsonDocumentPtr reply(JsonDocument::Construct()), list(JsonDocument::Construct());
  reply->SetText("Success", "Turn");
  reply->SetText("Name", Base64(platform::Utf8ToGbk("长夜行")));
  for (int i = 1; i <= chapters; ++i) {
    JsonDocumentPtr chapter(JsonDocument::Construct());
    chapter->SetText("Title", Base64(title + std::to_string(i) + platform::Utf8ToGbk("章")));
    chapter->SetText("Url", Base64("https://www.tanglebrook.example/book/73915/" +
                                   std::to_string(4100000 + i * 7) + ".html"));
    list->SetItem(i, chapter->ToText(), true);
  }
  reply->SetText("Chapter", list->ToText(), true);
  return reply->ToText();
}

const std::string& Reply(int chapters) {
  static std::string cache[3];
  int slot = chapters == 200 ? 0 : chapters == 10000 ? 1 : 2;
  if (cache[slot].empty()) cache[slot] = BookReply(chapters);
  return cache[slot];
}

void SetCounters(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  // Chapters per second, inverted: the time per chapter.
  state.counters["per_chapter"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename F>
double PeakPerTextByte(const std::string& text, F parse) {
  long long before = g_live.load();
  g_peak = before;
  parse();
  return static_cast<double>(g_peak.load() - before) / static_cast<double>(text.size());
}

void BM_ParseAndReadPaths_Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& text = Reply(n);
  std::vector<Text> keys;
  for (auto _ : state) {
    JsonDocumentPtr doc(JsonDocument::Construct());
    doc->Parse(text);
    int count = doc->GetKeys(keys, "Chapter");
    size_t total = 0;
    for (int i = 1; i <= count; ++i) {
      std::string prefix = "Chapter['" + std::to_string(i) + "'].";
      total += doc->GetText(prefix + "Title").size();
      total += doc->GetText(prefix + "Url").size();
    }
    benchmark::DoNotOptimize(total);
  }
  SetCounters(state, text);
  state.counters["peak_per_text_byte"] = PeakPerTextByte(text, [&] {
    JsonDocumentPtr doc(JsonDocument::Construct());
    doc->Parse(text);
    benchmark::DoNotOptimize(doc.get());
  });
}

void BM_ParseAlone_Nlohmann(benchmark::State& state) {
  const std::string& text = Reply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  SetCounters(state, text);
  state.counters["peak_per_text_byte"] = PeakPerTextByte(text, [&] {
    nlohmann::json j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  });
}

void BM_ToText_Ours(benchmark::State& state) {
  const std::string& text = Reply(static_cast<int>(state.range(0)));
  JsonDocumentPtr doc(JsonDocument::Construct());
  doc->Parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(doc->ToText());
  SetCounters(state, text);
}

void BM_Dump_Nlohmann(benchmark::State& state) {
  const std::string& text = Reply(static_cast<int>(state.range(0)));
  // The ordered variant keeps the reply's key order, as ToText does.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(j.dump());
  SetCounters(state, text);
}

}  // namespace

BENCHMARK(BM_ParseAndReadPaths_Ours)->Arg(200)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAlone_Nlohmann)->Arg(200)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToText_Ours)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump_Nlohmann)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
