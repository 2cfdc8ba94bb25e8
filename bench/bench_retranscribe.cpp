// Decoding a history recording for retranscription: ffmpeg to 16 kHz float samples read back
// whole, for a one-minute recording saved as WAV (as the window leaves it) and as Opus (as the
// history keeps it). Most of the time is ffmpeg starting. Reports the decoded bytes per second of
// audio (64,000 expected).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "speech/retranscribe.h"

namespace orrindal {
namespace {

constexpr double kSeconds = 60;

struct Fixtures {
  std::string dir, wav, opus;
  Fixtures() {
    char tmpl[] = "/tmp/bench-retranscribe-XXXXXX";
    dir = ::mkdtemp(tmpl);
    wav = dir + "/minute.wav";
    opus = dir + "/minute.opus";
    const std::string src = "sine=frequency=300:sample_rate=16000:duration=" +
                            std::to_string(static_cast<int>(kSeconds));
    (void)runQuiet(
        {"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", src, "-c:a", "pcm_f32le", wav});
    (void)runQuiet(
        {"ffmpeg", "-y", "-loglevel", "error", "-i", wav, "-c:a", "libopus", "-b:a", "32k", opus});
  }
  ~Fixtures() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

void decode(benchmark::State& state, const std::string& path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pcm = decodeAudioToPcm(path);
    if (!pcm) {
      state.SkipWithError("decode failed");
      return;
    }
    bytes = pcm->size();
    benchmark::DoNotOptimize(pcm->data());
  }
  state.counters["bytes_per_audio_second"] = static_cast<double>(bytes) / kSeconds;
}

void BM_DecodeMinuteWav(benchmark::State& state) { decode(state, fixtures().wav); }
void BM_DecodeMinuteOpus(benchmark::State& state) { decode(state, fixtures().opus); }

BENCHMARK(BM_DecodeMinuteWav)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeMinuteOpus)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
