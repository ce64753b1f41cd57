// Base64Decode against OpenSSL's EVP_DecodeBlock on the same input, both run
// on a worker thread (the way plug-in replies are decoded), and TextBetween
// over a page-sized text. Read the ratios of the *_Ours and *_Reference rows.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <thread>

#include "host/text_helpers.h"

namespace {

// The fixed seed gives both decoders the same text for a given size, so their rows can be
// compared.
std::string RandomBase64(size_t decodedSize) {
  std::mt19937 rng(42);
  std::string raw(decodedSize, '\0');
  for (char& c : raw) c = static_cast<char>(rng());
  // Every started group of 3 bytes becomes 4 characters, and the extra one holds the NUL that
  // EVP_EncodeBlock writes but leaves out of n; the resize below drops it. 1048576 bytes give
  // 349526 groups, so 1398104 characters.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

template <typename F>
void OnWorker(F f) {
  // Starting and joining the thread falls inside the timed loop, at the same cost for both
  // decoders. The join must come before the return, as f refers to the caller's locals.
  std::thread t(f);
  t.join();
}

void BM_Base64Decode_Ours(benchmark::State& state) {
  std::string text = RandomBase64(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    OnWorker([&] { benchmark::DoNotOptimize(Base64Decode(text)); });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Base64Decode_Reference(benchmark::State& state) {
  std::string text = RandomBase64(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    OnWorker([&] {
      // EVP_DecodeBlock writes 3 bytes for each 4 characters and counts padding as zero bytes, so
      // the buffer needs the full 1048578 bytes for a 1048576-byte input.
      std::string out(text.size() / 4 * 3, '\0');
      benchmark::DoNotOptimize(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                               reinterpret_cast<const unsigned char*>(text.data()),
                                               static_cast<int>(text.size())));
      benchmark::DoNotOptimize(out);
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// A page of mixed GBK and markup with the wanted field near its end.
std::string Page(size_t size) {
  std::string row = "<tr><td class=\"n\">\xD2\xFD\xBA\xC5 chapter</td></tr>\n";
  std::string page;
  while (page.size() < size) page += row;
  // The marker appears only here, so a search from the start has to pass all the rows first.
  page += "<div id=\"intro\">the end</div>";
  return page;
}

void BM_TextBetween(benchmark::State& state) {
  std::string page = Page(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TextBetween(page, "<div id=\"intro\">", "</div>"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
  state.SetComplexityN(state.range(0));
}

}  // namespace

// Real time is needed because the main thread's CPU time would miss the decoding done on the
// worker.
BENCHMARK(BM_Base64Decode_Ours)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Reference)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextBetween)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
