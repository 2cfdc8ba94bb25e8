// Speech features plus greedy CTC decoding for 10, 60 and 600 s of 16 kHz audio, on one thread,
// reported as a multiple of real time ("x_realtime"), beside the numpy reference
// (tools/features_ref.py, float64, one BLAS thread) doing the same maths on the same input.
// Goal: at least 1000x real time, and faster than the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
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

// parakeet-style output: one score row per 8 feature frames, 1024 tokens plus the blank.
constexpr std::size_t kSubsampling = 8;
constexpr std::size_t kVocab = 1025;

std::vector<float> signal(std::size_t n) {
  std::vector<float> x(n);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    x[i] = 0.2f * noise + 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / 16000.0f);
  }
  return x;
}

// The score matrix both sides decode: the samples repeated row after row.
std::vector<float> scoresFor(const std::vector<float>& x, std::size_t frames) {
  std::vector<float> s(frames * kVocab);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = x[i % x.size()];
  return s;
}

std::size_t scoreFrames(std::size_t n) { return featureFrames(n) / kSubsampling + 1; }

std::vector<std::string> tokens() {
  std::vector<std::string> t;
  t.reserve(kVocab);
  for (std::size_t i = 0; i < kVocab; ++i) t.push_back(strCat("\xE2\x96\x81t", i));
  return t;
}

void BM_FeaturesAndDecode(benchmark::State& state) {
  const auto seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<float> x = signal(seconds * kFeatureSampleRate);
  const std::size_t frames = scoreFrames(x.size());
  const std::vector<float> scores = scoresFor(x, frames);
  const std::vector<std::string> vocab = tokens();
  for (auto _ : state) {
    std::vector<float> features = computeSpeechFeatures(x);
    benchmark::DoNotOptimize(features.data());
    std::string text = ctcGreedyDecode(scores, frames, kVocab, vocab, kVocab - 1);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(seconds),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_NumpyReference(benchmark::State& state) {
  const auto seconds = static_cast<std::size_t>(state.range(0));
  const std::vector<float> x = signal(seconds * kFeatureSampleRate);
  auto path = makeTempPath("bench-features", "f32");
  if (!path) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string bytes(x.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), x.data(), bytes.size());
  (void)writeFile(*path, bytes, 0600);
  RunOptions opts;
  opts.timeout_seconds = 600;
  opts.env = {{"OPENBLAS_NUM_THREADS", "1"}, {"OMP_NUM_THREADS", "1"}, {"MKL_NUM_THREADS", "1"}};
  for (auto _ : state) {
    auto run =
        runCollect({"/usr/bin/python3", std::string(ORRINDAL_SOURCE_DIR) + "/tools/features_ref.py",
                    "bench", *path, strCat(scoreFrames(x.size())), strCat(kVocab), "3"},
                   opts);
    if (!run || run->exit_code != 0) {
      state.SkipWithError("numpy reference failed");
      break;
    }
    state.SetIterationTime(std::strtod(run->out.c_str(), nullptr));  // best of its 3 runs
  }
  (void)removeFile(*path);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(seconds),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_FeaturesAndDecode)->Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyReference)
    ->Arg(10)
    ->Arg(60)
    ->Arg(600)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
