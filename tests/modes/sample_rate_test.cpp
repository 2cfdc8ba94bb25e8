// Every `sample_rate` the settings accept (any JSON integer, cut to its low 32 bits) ends the
// modes that read recorded or converted samples at that rate: `--test-local`, `--transcribe` and
// `--conversation-e2e`, through the real binary with stand-in models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// The values as written in config.json: around the lowest capture rate, and around 2^31 and 2^32
// where the low-32-bits rule wraps; -1 reads as 4294967295.
const std::vector<std::string> kRates{"0",          "1",          "7999",       "8000",
                                      "2147483647", "2147483648", "2147483649", "4294967295",
                                      "4294967296", "-1"};

class SampleRates : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("tmp"));
    assets_ = test::makeTtsAssets(dir_);
    // One second of a 440 Hz tone as raw floats.
    std::string pcm(64'000, '\0');
    for (std::size_t i = 0; i < 16'000; ++i) {
      const float x = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * i / 16'000.0f);
      std::memcpy(pcm.data() + i * 4, &x, 4);
    }
    pcm_ = dir_.write("tone.f32", pcm);
  }
  // A home whose settings name the stand-in models and `rate`.
  std::string home(const std::string& rate) {
    const std::string name = "home-" + rate;
    dir_.write(name + "/.orrindal/config.json", R"({"model_path":")" + model_ +
                                                    R"(","tts_assets_dir":")" + assets_ +
                                                    R"(","sample_rate":)" + rate + "}");
    return dir_.file(name);
  }
  test::TempDir dir_;
  std::string assets_, pcm_;
  const std::string model_ = test::modelPath("asr_length") + "/model.onnx";
};

TEST_F(SampleRates, TheFileTestsEnd) {
  for (const auto& rate : kRates) {
    SCOPED_TRACE(rate);
    const std::string h = home(rate);
    auto local = test::runBinary({"--test-local", pcm_}, {{"HOME", h}});
    EXPECT_EQ(local.exit_code, 0) << local.err;
    // The recogniser's frame counts never read as the words: a mismatch, whatever the rate.
    auto e2e = test::runBinary({"--conversation-e2e", "hello"},
                               {{"HOME", h}, {"TMPDIR", dir_.file("tmp")}, {"PATH", "/usr/bin"}});
    EXPECT_EQ(e2e.exit_code, 1) << e2e.err;
    EXPECT_TRUE(e2e.err.ends_with("error: TranscriptMismatch\n")) << e2e.err;
  }
  EXPECT_EQ(test::listDir(dir_.file("tmp")), std::vector<std::string>{});
}

TEST_F(SampleRates, DictationEnds) {
  for (const auto& rate : kRates) {
    SCOPED_TRACE(rate);
    // A rate the sound server cannot record at ends the mode before any window; any other shows
    // the recording window, which Enter ends.
    auto r = test::driveRecording({.args = {"--transcribe"},
                                   .env = {{"HOME", home(rate)}, {"PATH", "/usr/bin:/bin"}},
                                   .keys = {"Return"}});
    EXPECT_TRUE(r.exit_code == 0 || (r.exit_code == 1 && test::contains(r.err, "error: Wasapi")))
        << r.exit_code << "\n"
        << r.err;
  }
}

}  // namespace
}  // namespace orrindal
