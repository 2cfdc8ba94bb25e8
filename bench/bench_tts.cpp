// The program's own share of a synthesis, per second of speech: text preparation, the noise
// latent, tensor preparation around the stand-in models, and WAV writing. Counters report
// "speech_s_per_s": seconds of speech handled per second of wall time (its inverse is the share
// of real time spent).
//
// Run: make bench (or build/bench/bench_tts after configuring with -DORRINDAL_BENCH=ON).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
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
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
  std::string path =
      (fs::temp_directory_path() / ("bench-tts-" + std::to_string(::getpid()) + ".wav")).string();
  for (auto _ : state) {
    auto ok = writeWavPcm16(path, samples, 44100);
    benchmark::DoNotOptimize(ok);
  }
  fs::remove(path);
  setSpeechRate(state, 1.0);
}
BENCHMARK(BM_WavWrite);

// A stand-in assets folder with `settings` as its "tts.json" and `vocoder` (a file name in the
// stand-in models' folders) as its vocoder; removed with the object.
class StandInAssets {
 public:
  StandInAssets(const char* settings, const std::string& vocoder) {
    const std::string models = executableDir() + "/../models";
    dir_ =
        (fs::temp_directory_path() / ("bench-tts-assets-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir_ + "/onnx");
    fs::create_directories(dir_ + "/voice_styles");
    for (const char* m : {"duration_predictor.onnx", "text_encoder.onnx", "vector_estimator.onnx",
                          "unicode_indexer.json"})
      fs::copy_file(models + "/tts/onnx/" + m, dir_ + "/onnx/" + m,
                    fs::copy_options::overwrite_existing);
    std::error_code ec;
    fs::copy_file(models + "/" + vocoder, dir_ + "/onnx/vocoder.onnx",
                  fs::copy_options::overwrite_existing, ec);
    fs::copy_file(models + "/tts/voice_styles/F1.json", dir_ + "/voice_styles/F1.json",
                  fs::copy_options::overwrite_existing, ec);
    (void)writeFile(dir_ + "/onnx/tts.json", settings);
  }
  ~StandInAssets() { fs::remove_all(dir_); }
  const std::string& dir() const { return dir_; }
  // The engine over the folder; the benchmark is skipped when the stand-in models are missing.
  Result<TtsEngine> load(benchmark::State& state) const {
    auto engine = loadTtsEngine(dir_, false);
    if (!engine) state.SkipWithError("stand-in models not found (build the test models first)");
    return engine;
  }

 private:
  std::string dir_;
};

// Seconds of speech the stand-in duration model predicts: (tokens + tokens that are 0) / 32.
double standInSeconds(const TtsEngine& engine, const std::string& text) {
  auto ids = ttsTokenIds(tagTtsText(text, "en"), engine.unicode_indexer);
  return static_cast<double>(ids->size() + std::count(ids->begin(), ids->end(), 0)) / 32.0;
}

// The whole synthesizeSpeech call on the stand-in models with the production settings: the
// models do almost nothing, so what remains is the program's own work (text, noise, tensors,
// copies between steps) plus the runtime's fixed cost per run.
void BM_SynthesizeStandIn(benchmark::State& state) {
  StandInAssets assets(
      R"({"ae":{"sample_rate":44100,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})",
      "tts/onnx/vocoder.onnx");
  auto engine = assets.load(state);
  if (!engine) return;
  ::setenv("ORRINDAL_TTS_SEED", "1", 1);
  const double seconds = standInSeconds(*engine, *stripMarkdownForSpeech(kText));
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
}
BENCHMARK(BM_SynthesizeStandIn)->Unit(benchmark::kMillisecond);

// Kibibytes of a "Vm..." line of /proc/self/status.
long statusKiB(const char* key) {
  auto status = readFileCapped("/proc/self/status", 1 << 16);
  if (!status) return -1;
  auto at = status->find(std::string(key) + ":");
  return at == std::string::npos ? -1 : std::atol(status->c_str() + at + std::strlen(key) + 1);
}

// Peak memory of speaking a long text into a WAV file (synthesis, then the file), over the
// memory of the finished audio as floats. Goal: at most 1.5. The stand-in vocoder makes 16
// samples of each latent value, so the latent is as small beside the speech as the real
// model's (1/16 here, 144/3072 there) and the runtime's own work is a copy; what is measured
// is how many copies of the audio the program holds at once.
void BM_SpeechPeakMemory(benchmark::State& state) {
  StandInAssets assets(
      R"({"ae":{"sample_rate":44100,"base_chunk_size":16},"ttl":{"chunk_compress_factor":1,"latent_dim":1}})",
      "tts_variants/vocoder_x16.onnx");
  auto engine = assets.load(state);
  if (!engine) return;
  const std::string wav = assets.dir() + "/out.wav";
  (void)synthesizeSpeech(*engine, "warm up", "en", "F1", 2);
  std::string text;
  // About ten minutes of stand-in speech, 26 million samples.
  while (text.size() < 19000) text += "The meeting moved to Thursday, bring the draft. ";
  double ratio = 0, audioMiB = 0;
  for (auto _ : state) {
    // Resets the peak to what is resident now (Linux 4.0 and later).
    (void)writeFile("/proc/self/clear_refs", "5");
    const long before = statusKiB("VmRSS");
    {
      auto audio = synthesizeSpeech(*engine, text, "en", "F1", 2);
      if (!audio || !writeWavPcm16(wav, audio->samples, audio->sample_rate)) {
        state.SkipWithError("synthesis failed");
        break;
      }
      audioMiB = static_cast<double>(audio->samples.size_bytes()) / (1 << 20);
    }
    const long peak = statusKiB("VmHWM");
    // The first run is the honest one: later runs find the runtime's pool already grown.
    ratio = std::max(ratio, (peak - before) / 1024.0 / audioMiB);
  }
  state.counters["audio_MiB"] = audioMiB;
  state.counters["peak_over_audio"] = ratio;
}
BENCHMARK(BM_SpeechPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
