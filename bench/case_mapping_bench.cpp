// upper and lower over 64 MiB texts of different make-up, in bytes per second: plain
// ASCII, ASCII with an accented letter or a capital sigma every 100 bytes, and text
// without any ASCII (all ß, all Greek), which goes through ICU entirely.
#include <benchmark/benchmark.h>

#include <string>

#include "lorvo/unicode.h"

namespace {

constexpr std::size_t kBytes = std::size_t{64} << 20;

// `unit` repeated to kBytes.
std::string repeated(const std::string& unit) {
  std::string text;
  text.reserve(kBytes + unit.size());
  while (text.size() < kBytes) text += unit;
  return text;
}

const std::string& text_of(int kind) {
  static const std::string texts[] = {
      repeated("The quick brown fox jumps over the lazy dog. "),
      repeated(std::string(98, 'a') + "\u00E9"),
      repeated(std::string(98, 'A') + "\u03A3"),
      repeated("\u00DF"),
      repeated("\u039F\u0394\u039F\u03A3 "),
  };
  return texts[kind];
}

const char* const kKinds[] = {"ascii", "ascii+e-acute/100B", "ascii+sigma/100B", "all-sharp-s", "greek"};

template <bool lower>
void BM_CaseMapping(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  state.SetLabel(kKinds[state.range(0)]);
  for (auto _ : state) {
    std::string mapped = lower ? lorvo::unicode::to_lower(text) : lorvo::unicode::to_upper(text);
    benchmark::DoNotOptimize(mapped.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_CaseMapping<false>)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaseMapping<true>)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
