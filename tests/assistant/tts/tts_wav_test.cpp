// Speech to a WAV file: the 16-bit writer, the tempo step through ffmpeg, the assets search and
// `--tts-wav` end to end with the stand-in assets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "assistant/tts/tempo.h"
#include "assistant/tts/tts_assets.h"
#include "platform/process.h"
#include "platform/wav.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The sample count of a 16-bit mono file as our writer lays it out, after checking every
// header field. -1 when the header is not the expected one.
long samplesOfWav(const std::string& bytes, std::uint32_t rate) {
  if (bytes.size() < 44) return -1;
  std::uint32_t data = le32(bytes, 40);
  bool ok = bytes.compare(0, 4, "RIFF") == 0 && le32(bytes, 4) == 36 + data &&
            bytes.compare(8, 8, "WAVEfmt ") == 0 && le32(bytes, 16) == 16 && le16(bytes, 20) == 1 &&
            le16(bytes, 22) == 1 && le32(bytes, 24) == rate && le32(bytes, 28) == rate * 2 &&
            le16(bytes, 32) == 2 && le16(bytes, 34) == 16 && bytes.compare(36, 4, "data") == 0 &&
            bytes.size() == 44 + data;
  return ok ? static_cast<long>(data / 2) : -1;
}

TEST(TtsWavWriter, HeaderAndSampleConversion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in{1.5f, -1.5f, nan, 0.5f, -0.5f, 1.0f, -1.0f, 0.0f, 0.00001f};
  const std::vector<std::int16_t> want{32767, -32767, 32767, 16383, -16383, 32767, -32767, 0, 0};
  std::string wav = encodeWavPcm16(in, 22050);
  ASSERT_EQ(samplesOfWav(wav, 22050), static_cast<long>(in.size()));
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(static_cast<std::int16_t>(le16(wav, 44 + 2 * i)), want[i]) << "sample " << i;

  std::string empty = encodeWavPcm16({}, 44100);
  EXPECT_EQ(empty.size(), 44u);
  EXPECT_EQ(le32(empty, 4), 36u);
  EXPECT_EQ(le32(empty, 40), 0u);

  test::TempDir dir;
  ASSERT_TRUE(writeWavPcm16(dir.file("a.wav"), in, 22050));
  EXPECT_EQ(test::readFile(dir.file("a.wav")), wav);
  // Longer than the writer's block, ending inside one: the same bytes as the whole-file encoder.
  std::vector<float> longer(70001);
  for (std::size_t i = 0; i < longer.size(); ++i)
    longer[i] = static_cast<float>((i * 7919) % 2001) / 1000.0f - 1.0f;
  ASSERT_TRUE(writeWavPcm16(dir.file("b.wav"), longer, 44100));
  EXPECT_EQ(test::readFile(dir.file("b.wav")), encodeWavPcm16(longer, 44100));
  EXPECT_EQ(writeWavPcm16(dir.file("missing/a.wav"), in, 22050).error(), Error::FileNotFound);
}

class TtsTempoRun : public testing::Test {
 protected:
  void SetUp() override {
    oldPath_ = std::getenv("PATH");
    input_ = dir_.write("in.wav", "RIFF-raw-speech");
    fs::create_directories(dir_.file("bin"));
  }
  void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }
  // An ffmpeg on PATH that records its arguments and ends with `exit_code`.
  void stubFfmpeg(int exit_code) {
    test::writeStub(dir_.file("bin"), "ffmpeg",
                    "printf '%s\\n' \"$@\" > '" + dir_.file("args") +
                        "'\n"
                        "printf tempo > \"$8\"\nexit " +
                        std::to_string(exit_code));
    ::setenv("PATH", dir_.file("bin").c_str(), 1);
  }
  std::string output() const { return test::readFile(dir_.file("out.wav")); }

  test::TempDir dir_;
  std::string oldPath_, input_;
};

TEST_F(TtsTempoRun, FfmpegArgumentsOrAnUnchangedCopy) {
  stubFfmpeg(0);
  ASSERT_TRUE(applyTempo(input_, dir_.file("out.wav"), 1.3f));
  EXPECT_EQ(test::readFile(dir_.file("args")), "-y\n-loglevel\nerror\n-i\n" + input_ +
                                                   "\n-filter:a\natempo=1.3000\n" +
                                                   dir_.file("out.wav") + "\n");
  EXPECT_EQ(output(), "tempo");

  // Speeds that need no change or make no sense: copied, ffmpeg never runs.
  for (float speed : {1.0004f, 0.9995f, 0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
    fs::remove(dir_.file("args"));
    ASSERT_TRUE(applyTempo(input_, dir_.file("out.wav"), speed)) << speed;
    EXPECT_EQ(output(), "RIFF-raw-speech") << speed;
    EXPECT_FALSE(test::fileExists(dir_.file("args"))) << speed;
  }

  // A failing ffmpeg, or none at all: the copy stands in.
  stubFfmpeg(3);
  ASSERT_TRUE(applyTempo(input_, dir_.file("out.wav"), 1.3f));
  EXPECT_EQ(output(), "RIFF-raw-speech");
  ::setenv("PATH", dir_.file("nowhere").c_str(), 1);
  fs::remove(dir_.file("out.wav"));
  ASSERT_TRUE(applyTempo(input_, dir_.file("out.wav"), 1.3f));
  EXPECT_EQ(output(), "RIFF-raw-speech");
  // Then the copy's own failure is the result.
  EXPECT_EQ(applyTempo(dir_.file("gone.wav"), dir_.file("out.wav"), 1.3f).error(),
            Error::FileNotFound);
}

TEST_F(TtsTempoRun, RealFfmpegChangesTheLength) {
  test::writeSineWav(dir_.file("tone.wav"), 16000, 2.0, 440, 0.5);
  ASSERT_TRUE(applyTempo(dir_.file("tone.wav"), dir_.file("fast.wav"), 2.0f));
  RunOptions o;
  o.timeout_seconds = test::withinTest(test::kToolSeconds);
  auto probe = runCollect({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                           "default=nw=1:nk=1", dir_.file("fast.wav")},
                          o);
  ASSERT_TRUE(probe && probe->exit_code == 0)
      << "ffprobe: " << (probe ? probe->err : std::string(errorName(probe.error())));
  EXPECT_NEAR(std::stod(probe->out), 1.0, 0.05);
}

TEST(TtsAssetsSearch, FirstFolderWithSettings) {
  test::TempDir dir;
  dir.write("a/onnx/tts.json", "{}");
  dir.write("b/onnx/tts.json", "{}");
  const std::string dirA = dir.file("a"), dirB = dir.file("b"), empty = dir.file("empty");
  fs::create_directories(empty);
  struct Case {
    std::optional<std::string> configured;
    std::optional<std::string> env;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases{
      {dirA, dirB, dirA},           {std::string(), dirB, dirB},
      {empty, dirB, dirB},          {std::nullopt, dirB, dirB},
      {empty, empty, std::nullopt}, {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("SUPERTONIC_ASSETS", c.env->c_str(), 1);
    } else {
      ::unsetenv("SUPERTONIC_ASSETS");
    }
    EXPECT_EQ(findTtsAssetsDir(c.configured), c.want)
        << c.configured.value_or("(none)") << " / " << c.env.value_or("(none)");
  }
  ::unsetenv("SUPERTONIC_ASSETS");
}

// --tts-wav through the real binary, with the stand-in assets and an ffmpeg stub that records
// its arguments and copies its input to its output.
class TtsWavMode : public testing::Test {
 protected:
  void SetUp() override {
    assets_ = test::makeTtsAssets(dir_);
    fs::create_directories(dir_.file("out"));
    fs::create_directories(dir_.file("bin"));
    test::writeStub(dir_.file("bin"), "ffmpeg",
                    "printf '%s\\n' \"$@\" > '" + dir_.file("ffmpeg.args") + "'\ncp \"$5\" \"$8\"");
    setConfig(R"({"tts_assets_dir":")" + assets_ + R"("})");
  }
  void setConfig(const std::string& json) { dir_.write("home/.orrindal/config.json", json); }
  test::BinaryRun run(std::vector<std::string> args,
                      std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    args.insert(args.begin(), "--tts-wav");
    env.insert(env.begin(), {"HOME", dir_.file("home")});
    env.insert(env.begin(), {"PATH", dir_.file("bin") + ":/usr/bin:/bin"});
    return test::runBinary(args, env);
  }
  std::string out(const std::string& name = "out.wav") const { return dir_.file("out/" + name); }

  test::TempDir dir_;
  std::string assets_;
};

TEST_F(TtsWavMode, WritesTheSpeechThroughTheTempoStep) {
  auto r = run({out(), "hello", "world"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "info: wrote " + out() + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      test::readFile(dir_.file("ffmpeg.args")),
      "-y\n-loglevel\nerror\n-i\n" + out() + ".raw.wav\n-filter:a\natempo=1.3000\n" + out() + "\n");
  // <en>hello world.</en>: 21 tokens, 21/32 s at 16 kHz.
  EXPECT_EQ(samplesOfWav(test::readFile(out()), 16000), 21 * 500);
  EXPECT_EQ(test::listDir(dir_.file("out")), std::vector<std::string>{"out.wav"});
}

TEST_F(TtsWavMode, TextLanguageAndVoiceFromTheSettings) {
  struct Case {
    std::string config;  // members added to the settings file
    std::vector<std::string> words;
    long samples;
  };
  const std::vector<Case> cases{
      {"", {}, 10 * 500},                          // only the output path: <en>.</en>
      {"", {"**hello**", "", "world"}, 21 * 500},  // markdown stripped, blanks collapsed
      // The settings' language goes into the tags as stored; tts_language plays no part. The
      // stand-in counts each "z" (no token) twice.
      {R"("language":"zz","tts_language":"en",)", {"hello", "world"}, (21 + 4) * 500},
      {R"("language":"",)", {"hello", "world"}, 21 * 500},  // <na>...</na>
      {R"("tts_voice":"",)", {"hello"}, 15 * 500},          // F1
  };
  for (const auto& c : cases) {
    setConfig("{" + c.config + R"("tts_assets_dir":")" + assets_ + R"("})");
    std::vector<std::string> args{out()};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << c.config << r.err;
    EXPECT_EQ(samplesOfWav(test::readFile(out()), 16000), c.samples) << c.config;
  }
}

TEST_F(TtsWavMode, FailuresWriteNothing) {
  test::writeFile(out(), "earlier file");
  // A voice without a style file.
  setConfig(R"({"tts_voice":"Nobody","tts_assets_dir":")" + assets_ + R"("})");
  auto r = run({out(), "hello"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: AssetsNotFound\n");
  // No assets anywhere.
  setConfig("{}");
  r = run({out(), "hello"}, {{"SUPERTONIC_ASSETS", dir_.file("nothing")}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: AssetsNotFound\n");
  EXPECT_EQ(test::readFile(out()), "earlier file");
  EXPECT_EQ(test::listDir(dir_.file("out")), std::vector<std::string>{"out.wav"});
  EXPECT_FALSE(test::fileExists(dir_.file("ffmpeg.args")));
}

// Sizes in "tts.json" that would need gigabytes are refused before the memory is taken: under a
// 3 GiB address-space limit each run ends with OutOfMemory instead of an allocation abort.
TEST_F(TtsWavMode, OversizedSettingsFailFastUnderAMemoryLimit) {
  const std::vector<std::string> cases{
      R"({"ae":{"sample_rate":2147483647,"base_chunk_size":4},"ttl":{"chunk_compress_factor":2,"latent_dim":2}})",
      // A 700 MB latent that fits alone; the runtime's copies and the vocoder's output do not.
      R"({"ae":{"sample_rate":536000000,"base_chunk_size":4},"ttl":{"chunk_compress_factor":2,"latent_dim":2}})",
      R"({"ae":{"sample_rate":100000000,"base_chunk_size":1},"ttl":{"chunk_compress_factor":1,"latent_dim":128}})",
      R"({"ae":{"sample_rate":16000,"base_chunk_size":1},"ttl":{"chunk_compress_factor":1,"latent_dim":2147483647}})",
  };
  for (const auto& settings : cases) {
    test::writeFile(assets_ + "/onnx/tts.json", settings);
    RunOptions opts;
    opts.env = {{"HOME", dir_.file("home")}, {"PATH", dir_.file("bin") + ":/usr/bin:/bin"}};
    opts.timeout_seconds = test::withinTest(120);
    auto r = runCollect({"/bin/sh", "-c", "ulimit -v 3145728 && exec \"$@\"", "sh",
                         std::getenv("ORRINDAL_BIN"), "--tts-wav", out(), "hello", "world"},
                        opts);
    ASSERT_TRUE(r) << settings;
    EXPECT_EQ(r->exit_code, 1) << settings << r->err;
    EXPECT_TRUE(r->err.ends_with("error: OutOfMemory\n") || r->err.ends_with("error: BadConfig\n"))
        << settings << r->err;
    EXPECT_FALSE(test::fileExists(out())) << settings;
  }
}

TEST_F(TtsWavMode, WithoutFfmpegTheRawSpeechIsKept) {
  // Assets found through SUPERTONIC_ASSETS this time; PATH holds no ffmpeg.
  setConfig("{}");
  std::vector<std::pair<std::string, std::optional<std::string>>> env{
      {"PATH", dir_.file("empty-bin")}, {"SUPERTONIC_ASSETS", assets_}, {"ORRINDAL_TTS_SEED", "7"}};
  auto first = run({out("a.wav"), "hello", "world"}, env);
  auto second = run({out("b.wav"), "hello", "world"}, env);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(second.exit_code, 0) << second.err;
  std::string a = test::readFile(out("a.wav"));
  EXPECT_EQ(samplesOfWav(a, 16000), 21 * 500);
  // The same seed starts from the same noise, so the speech is the same.
  EXPECT_EQ(a, test::readFile(out("b.wav")));
  EXPECT_EQ(test::listDir(dir_.file("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
}

}  // namespace
}  // namespace orrindal
