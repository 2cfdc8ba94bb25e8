// The program's own share of a synthesis, per second of speech: text preparation, the noise
// latent, tensor preparation around the stand-in models, and WAV writing. Counters report
// "speech_s_per_s": seconds of speech handled per second of wall time (its inverse is the share
// of real time spent).
//
// Run: make bench (or build/bench/bench_tts after configuring with -DORRINDAL_BENCH=ON).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "assistant/tts/synthesis.h"
#include "assistant/tts/tts_noise.h"
#include "assistant/tts/tts_text.h"
#include "platform/fs.h"
#include "platform/wav.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;

// The production settings: 44100 Hz, latent frames of 512 x 6 samples, 144 channels.
const TtsSettings kReal;
// About fifteen characters of ordinary text are spoken per second.
constexpr double kCharsPerSecond = 15.0;

const std::string kText =
    "The meeting moved to Thursday at 3 pm \xE2\x80\x94 bring the **draft**, e.g., the notes "
    "from last week; questions go to ops@example.org. Thanks!";

void setSpeechRate(benchmark::State& state, double seconds_per_iteration) {
  state.counters["speech_s_per_s"] =
      benchmark::Counter(seconds_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TextPreparation(benchmark::State& state) {
  std::vector<std::int32_t> table(65536);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int32_t>(i % 400);
  for (auto _ : state) {
    auto stripped = stripMarkdownForSpeech(kText);
    auto ids = ttsTokenIds(tagTtsText(*stripped, "en"), table);
    benchmark::DoNotOptimize(ids);
  }
  setSpeechRate(state, static_cast<double>(kText.size()) / kCharsPerSecond);
}
BENCHMARK(BM_TextPreparation);

void BM_NoiseLatent(benchmark::State& state) {
  // One second of speech: 144 channels x ceil(44100 / 3072) frames.
  auto sizes = ttsLatentSizes(kReal, 1.0f);
  std::vector<float> latent(static_cast<std::size_t>(sizes->channels * sizes->frames));
  std::uint64_t seed = 1;
  for (auto _ : state) {
    fillTtsNoise(latent, seed++);
    benchmark::DoNotOptimize(latent.data());
  }
  setSpeechRate(state, 1.0);
}
BENCHMARK(BM_NoiseLatent);

void BM_WavWrite(benchmark::State& state) {
  std::vector<float> samples(44100);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
  std::string path = (fs::temp_directory_path() / ("bench-tts-" + std::to_string(::getpid()) + ".wav")).string();
  for (auto _ : state) {
    auto ok = writeWavPcm16(path, samples, 44100);
    benchmark::DoNotOptimize(ok);
  }
  fs::remove(path);
  setSpeechRate(state, 1.0);
}
BENCHMARK(BM_WavWrite);

// The whole synthesizeSpeech call on the stand-in models with the production settings: the
// models do almost nothing, so what remains is the program's own work (text, noise, tensors,
// copies between steps) plus the runtime's fixed cost per run.
void BM_SynthesizeStandIn(benchmark::State& state) {
  const std::string models = executableDir() + "/../models/tts";
  const std::string assets = (fs::temp_directory_path() / ("bench-tts-assets-" + std::to_string(::getpid()))).string();
  fs::create_directories(assets + "/onnx");
  fs::create_directories(assets + "/voice_styles");
  for (const char* m : {"duration_predictor.onnx", "text_encoder.onnx", "vector_estimator.onnx",
                        "vocoder.onnx", "unicode_indexer.json"})
    fs::copy_file(models + "/onnx/" + m, assets + "/onnx/" + m, fs::copy_options::overwrite_existing);
  fs::copy_file(models + "/voice_styles/F1.json", assets + "/voice_styles/F1.json",
                fs::copy_options::overwrite_existing);
  writeFile(assets + "/onnx/tts.json", R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})");
  auto engine = loadTtsEngine(assets, false);
  if (!engine) {
    state.SkipWithError("stand-in models not found (build the test models first)");
    fs::remove_all(assets);
    return;
  }
  ::setenv("ORRINDAL_TTS_SEED", "1", 1);
  // The stand-in predicts (tokens + tokens that are 0) / 32 seconds.
  auto ids = ttsTokenIds(tagTtsText(*stripMarkdownForSpeech(kText), "en"), engine->unicode_indexer);
  double seconds = static_cast<double>(ids->size() + std::count(ids->begin(), ids->end(), 0)) / 32.0;
  for (auto _ : state) {
    auto text = stripMarkdownForSpeech(kText);
    auto audio = synthesizeSpeech(*engine, *text, "en", "F1", 4);
    if (!audio) {
      state.SkipWithError("synthesis failed");
      break;
    }
    benchmark::DoNotOptimize(audio->samples.data());
  }
  setSpeechRate(state, seconds);
  fs::remove_all(assets);
}
BENCHMARK(BM_SynthesizeStandIn)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
