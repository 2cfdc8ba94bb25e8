// Synthesis on the real ONNX Runtime with the stand-in models (tools/models/tts_models.py):
// their outputs show the token count, the noise, the denoising steps and the cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "assistant/tts/synthesis.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> programLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("error: ") || line.starts_with("warning: ")) lines.push_back(line);
  return lines;
}

class TtsSynthesis : public testing::Test {
 protected:
  void SetUp() override {
    assets_ = test::makeTtsAssets(dir_);
    ::setenv("ORRINDAL_TTS_SEED", "42", 1);
  }
  void TearDown() override { ::unsetenv("ORRINDAL_TTS_SEED"); }

  TtsEngine load() {
    auto e = loadTtsEngine(assets_, false);
    EXPECT_TRUE(e);
    return e ? std::move(*e) : TtsEngine{};
  }
  void writeVoice(const std::string& name, const std::string& json) {
    test::writeFile(assets_ + "/voice_styles/" + name + ".json", json);
  }

  test::TempDir dir_;
  std::string assets_;
};

TEST_F(TtsSynthesis, SampleCountFollowsTheTokens) {
  TtsEngine engine = load();
  // The stand-in duration is (tokens + zero tokens) / 32 s at 16 kHz: 500 samples per unit.
  struct Case {
    std::string text, language;
    std::size_t samples;
  };
  const std::vector<Case> cases{
      {"hello world", "en", 21 * 500},       // <en>hello world.</en>
      {" \n ", "en", 10 * 500},              // <en>.</en>
      {"hello\n\n  world", "en", 21 * 500},  // white space collapses first
      {"~", "", (11 + 1) * 500},             // <na>~.</na>; "~" maps to -1: token 0
      {"\xC3\xA9", "en", (11 + 1) * 500},    // beyond the table: token 0
      {"hi", "zz", (12 + 4) * 500},          // the tags are looked up too; "z" has no token
  };
  for (const auto& c : cases) {
    auto audio = synthesizeSpeech(engine, c.text, c.language, "F1", 2);
    ASSERT_TRUE(audio) << c.text;
    EXPECT_EQ(audio->samples.size(), c.samples) << "'" << c.text << "' " << c.language;
    EXPECT_EQ(audio->sample_rate, 16000);
  }
}

TEST_F(TtsSynthesis, NoiseStepsAndCut) {
  TtsEngine engine = load();
  // "hello world": keep 10500 samples; latent 4 x 1313 (5252 values); the vocoder gives the
  // latent twice (10504 samples), cut to 10500.
  const std::size_t latentCount = 4 * 1313;
  std::vector<float> noise(latentCount);
  fillTtsNoise(noise, 42);
  for (std::uint32_t steps : {0u, 1u, 4u}) {
    SCOPED_TRACE(steps);
    auto audio = synthesizeSpeech(engine, "hello world", "en", "F1", steps);
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->samples.size(), 10500u);
    std::vector<float> want = noise;
    for (std::uint32_t i = 0; i < steps; ++i)
      for (float& v : want) v += static_cast<float>(i + 1) / static_cast<float>(steps);
    int off = 0;
    for (std::size_t i = 0; i < latentCount; ++i) off += audio->samples[i] != want[i];
    for (std::size_t i = latentCount; i < 10500; ++i)
      off += audio->samples[i] != audio->samples[i - latentCount];
    EXPECT_EQ(off, 0);
  }
  // The same seed gives the same speech; without a seed the clock seeds each call.
  auto a = synthesizeSpeech(engine, "hello world", "en", "F1", 1);
  auto b = synthesizeSpeech(engine, "hello world", "en", "F1", 1);
  ::unsetenv("ORRINDAL_TTS_SEED");
  auto c = synthesizeSpeech(engine, "hello world", "en", "F1", 1);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(std::ranges::equal(a->samples, b->samples));
  EXPECT_FALSE(std::ranges::equal(a->samples, c->samples));
}

TEST_F(TtsSynthesis, ShortVocoderOutputStaysWhole) {
  // One latent channel per step: C = 2, so the vocoder gives 4 x 1313 samples, fewer than the
  // 10500 the duration asks for.
  test::writeFile(
      assets_ + "/onnx/tts.json",
      R"({"ae":{"sample_rate":16000,"base_chunk_size":4},"ttl":{"chunk_compress_factor":2,"latent_dim":1}})");
  TtsEngine engine = load();
  auto audio = synthesizeSpeech(engine, "hello world", "en", "F1", 1);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->samples.size(), 4u * 1313);
}

TEST_F(TtsSynthesis, ShortDenoiserOutputIsRefused) {
  fs::remove(assets_ + "/onnx/vector_estimator.onnx");
  fs::create_symlink(test::modelPath("tts_variants/vector_estimator_short.onnx"),
                     assets_ + "/onnx/vector_estimator.onnx");
  TtsEngine engine = load();
  testing::internal::CaptureStderr();
  auto audio = synthesizeSpeech(engine, "hello world", "en", "F1", 2);
  auto lines = programLines(testing::internal::GetCapturedStderr());
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error(), Error::OrtFailure);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "error: supertonic: model output \"denoised_latent\" holds 5248 values, "
                       "expected 5252"});
  // Without a step the denoiser never runs and the noise goes to the vocoder.
  EXPECT_TRUE(synthesizeSpeech(engine, "hello world", "en", "F1", 0));
}

TEST_F(TtsSynthesis, FailuresLeaveTheEngineUsable) {
  const std::string ttl = R"("style_ttl":{"dims":[1,2,3],"data":[0,0,0,0,0,0]})";
  auto dp = [](const std::string& data) {
    return R"("style_dp":{"dims":[1,2,2],"data":)" + data + "}";
  };
  writeVoice("Zero", "{" + ttl + "," + dp("[0,0,0,0]") + "}");
  writeVoice("Negative", "{" + ttl + "," + dp("[-1,0,0,0]") + "}");
  writeVoice("Endless", "{" + ttl + "," + dp("[3e38,3e38,3e38,3e38]") + "}");  // sums to inf
  writeVoice("Short", R"({"style_ttl":{"dims":[1,2,3],"data":[1,2]},)" + dp("[1,1,1,1]") + "}");
  writeVoice("Reshaped",
             R"({"style_ttl":{"dims":[1,3,2],"data":[1,2,3,4,5,6]},)" + dp("[1,1,1,1]") + "}");
  writeVoice("NoDp", "{" + ttl + "}");
  writeVoice("Broken", "{" + ttl + ",");
  struct Case {
    std::string text, voice;
    Error want;
    std::string linePrefix;  // "" when nothing is written
  };
  const std::vector<Case> cases{
      {"hello", "Nobody", Error::AssetsNotFound, ""},
      {"hello", "NoDp", Error::BadConfig, ""},
      {"hello", "Broken", Error::BadConfig, ""},
      {"bad \xFF text", "F1", Error::BadConfig, ""},
      {"hello", "Zero", Error::OrtFailure, ""},
      {"hello", "Negative", Error::OrtFailure, ""},
      {"hello", "Endless", Error::OrtFailure, ""},
      {"hello", "Short", Error::OrtFailure, "error: supertonic ort: "},
      {"hello", "Reshaped", Error::OrtFailure, "error: supertonic ort: "},
  };
  TtsEngine engine = load();
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    auto audio = synthesizeSpeech(engine, c.text, "en", c.voice, 2);
    auto lines = programLines(testing::internal::GetCapturedStderr());
    ASSERT_FALSE(audio) << c.voice;
    EXPECT_EQ(audio.error(), c.want) << c.voice;
    if (c.linePrefix.empty()) {
      EXPECT_TRUE(lines.empty()) << c.voice << ": " << (lines.empty() ? "" : lines[0]);
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.voice;
      EXPECT_TRUE(lines[0].starts_with(c.linePrefix)) << lines[0];
    }
    EXPECT_TRUE(synthesizeSpeech(engine, "hello", "en", "F1", 1)) << "after " << c.voice;
  }
}

TEST(TtsLatentSizes, FromTheDuration) {
  const TtsSettings real;  // 44100 Hz, chunk 512 x 6, 24 channels per step
  auto a = ttsLatentSizes(real, 1.5f);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->channels, 144);
  EXPECT_EQ(a->frames, 22);
  EXPECT_EQ(a->keep, 66150);
  auto b = ttsLatentSizes(real, 1.0f);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->frames, 15);
  EXPECT_EQ(b->keep, 44100);
  EXPECT_EQ(ttsLatentSizes(real, 1e30f).error(), Error::OutOfMemory);
  // Sizes from a hostile settings file are refused before anything is allocated.
  TtsSettings hugeRate;
  hugeRate.sample_rate = 2147483647;  // 2^31 output samples a second
  EXPECT_EQ(ttsLatentSizes(hugeRate, 1.0f).error(), Error::OutOfMemory);
  TtsSettings wideLatent;
  wideLatent.base_chunk_size = 1;
  wideLatent.chunk_compress_factor = 1;
  wideLatent.latent_dim = 128;  // one 128-channel frame per output sample
  EXPECT_EQ(ttsLatentSizes(wideLatent, 60.0f).error(), Error::OutOfMemory);
  // An hour of real speech still fits.
  EXPECT_TRUE(ttsLatentSizes(real, 3600.0f));
}

}  // namespace
}  // namespace orrindal
