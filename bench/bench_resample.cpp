// Resampling 48 kHz to 16 kHz (and 44.1 kHz) for 60 and 600 s of audio, reported as a multiple of
// real time ("x_realtime"), beside sox doing the same conversion on the same raw floats in the
// same run (process start included, negligible at these lengths), and the per-sample direct
// filter. Goal: at least 1000x real time at 48 kHz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "speech/speech_features.h"

namespace orrindal {
namespace {

// Builds the same samples for every benchmark: noise from a fixed-seed linear congruential
// generator plus a 440 Hz sine, so each resampler and sox convert identical input.
std::vector<float> signal(std::size_t n, std::uint32_t rate) {
  std::vector<float> x(n);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of the state over 2^24 give [0, 1), shifted to [-0.5, 0.5); the sum's peak
    // is 0.2 × 0.5 + 0.3 = 0.4, well inside ±1.
    const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    x[i] = 0.2f * noise + 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / rate);
  }
  return x;
}

// Taking the resampler as a template argument lets the library path and the direct filter share
// this body.
template <std::vector<float> (*Resample)(std::span<const float>, std::uint32_t)>
void BM_Resample(benchmark::State& state) {
  const auto seconds = static_cast<std::size_t>(state.range(0));
  const auto rate = static_cast<std::uint32_t>(state.range(1));
  // For example, 60 s at 48,000 Hz gives 2,880,000 samples.
  const std::vector<float> x = signal(seconds * rate, rate);
  for (auto _ : state) {
    std::vector<float> out = Resample(x, rate);
    benchmark::DoNotOptimize(out.data());
  }
  // An iteration-invariant rate multiplies the seconds of audio by the iterations and divides by
  // the measured time, giving the multiple of real time.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(seconds),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Sox(benchmark::State& state) {
  const auto seconds = static_cast<std::size_t>(state.range(0));
  const auto rate = static_cast<std::uint32_t>(state.range(1));
  const std::vector<float> x = signal(seconds * rate, rate);
  // The input is written as raw 32-bit floats, matching the sox arguments below.
  auto in = makeTempPath("bench-resample", "f32");
  auto out = makeTempPath("bench-resample-out", "f32");
  if (!in || !out) {
    state.SkipWithError("no temporary folder");
    return;
  }
  (void)writeFile(*in, std::string_view(reinterpret_cast<const char*>(x.data()), x.size() * 4),
                  0600);
  RunOptions opts;
  opts.timeout_seconds = 600;
  for (auto _ : state) {
    // The clock spans the whole child, process start included.
    const auto t0 = std::chrono::steady_clock::now();
    auto run = runCollect(
        {"sox", "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1",     "-r", strCat(rate),
         *in,   "-t", "raw", "-e", "floating-point", "-b", "32", "-r", "16000", *out},
        opts);
    const auto t1 = std::chrono::steady_clock::now();
    if (!run || run->exit_code != 0) {
      state.SkipWithError("sox failed");
      // Breaking rather than returning still removes both temporary files.
      break;
    }
    // With UseManualTime on its registration, this wall time is the figure reported.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  (void)removeFile(*in);
  (void)removeFile(*out);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(seconds),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Four cases: 60 and 600 s, each at 48 kHz and 44.1 kHz.
BENCHMARK(BM_Resample<resampleTo16k>)
    ->ArgsProduct({{60, 600}, {48'000, 44'100}})
    ->Unit(benchmark::kMillisecond);
// The direct filter runs only the 60 s cases.
BENCHMARK(BM_Resample<resampleTo16kDirect>)
    ->Args({60, 48'000})
    ->Args({60, 44'100})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sox)
    ->ArgsProduct({{60, 600}, {48'000, 44'100}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
