// `--test-local`: a raw sample file through the local recogniser with a stand-in model, in-process
// (the configuration file is not read) and through the binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "modes/local_file_check.h"
#include "platform/log.h"
#include "tests/support/test_support.h"

namespace orrindal {

namespace {

// asr_length: the transcript is "<frames> <valid frames>", five digits each.
const std::string kLengthModelDir = test::modelPath("asr_length");

using test::hasLine;

class TestLocalMode : public testing::Test {
 protected:
  // `bytes` bytes of a 440 Hz tone at 16 kHz as little-endian floats (the last one cut short).
  std::string pcm(const std::string& name, std::size_t bytes) {
    std::string data(bytes, '\0');
    for (std::size_t at = 0; at < bytes; at += 4) {
      const float x = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * (at / 4) / 16'000.0f);
      std::memcpy(data.data() + at, &x, std::min<std::size_t>(4, bytes - at));
    }
    return dir_.write(name, data);
  }
  // Runs the mode and returns what it wrote to standard error.
  std::string run(Result<>& r, const Config& c, const std::vector<std::string>& operands) {
    test::StderrCapture capture;
    r = runLocalFileCheck(c, operands);
    return capture.text();
  }
  Config config() const {
    Config c;
    c.model_path = kLengthModelDir;
    return c;
  }
  test::TempDir dir_;
};

TEST_F(TestLocalMode, PrintsTheTranscriptAsABareLine) {
  const std::string file = pcm("one_second.f32", 64'000);
  Result<> r;
  std::string err = run(r, config(), {file, "ignored operand"});
  ASSERT_TRUE(r) << err;
  EXPECT_TRUE(hasLine(err, "info: reading: " + file)) << err;
  EXPECT_TRUE(err.ends_with("\n00101 00100\n")) << err;
  // The model is loaded before the file is read.
  EXPECT_LT(err.find("info: inference engine initialized"), err.find("info: reading: "));

  // 10 bytes: two samples, the last two bytes ignored.
  const std::string ten = pcm("ten.f32", 10);
  err = run(r, config(), {ten});
  ASSERT_TRUE(r) << err;
  EXPECT_TRUE(hasLine(
      err, "info: preprocessor: [1,80,1] native mel features, 1 valid frames from 2 samples"))
      << err;
}

TEST_F(TestLocalMode, Failures) {
  Config noModel;
  // A model lying in the default folder does not count.
  dir_.write(".orrindal/models/parakeet-ctc-0.6b/model.onnx", "x");
  ::setenv("HOME", dir_.path().c_str(), 1);
  Config badModel;
  badModel.model_path = dir_.file("missing.onnx");
  struct Case {
    Config config;
    std::vector<std::string> operands;
    Error want;
    bool reads;  // "info: reading:" printed
  };
  const std::vector<Case> cases{
      {config(), {}, Error::MissingArg, false},
      {noModel, {pcm("a.f32", 64)}, Error::NoModelPath, false},
      {badModel, {dir_.file("missing.f32")}, Error::OrtFailure, false},
      {config(), {dir_.file("missing.f32")}, Error::FileNotFound, true},
      {config(), {pcm("three.f32", 3)}, Error::InvalidPcm, true},
      {config(), {pcm("empty.f32", 0)}, Error::InvalidPcm, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operands.empty() ? "<none>" : c.operands[0]);
    Result<> r;
    std::string err = run(r, c.config, c.operands);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(err.find("info: reading: ") != std::string::npos, c.reads) << err;
    if (c.want == Error::MissingArg) {
      EXPECT_EQ(err, "error: usage: orrindal --test-local <pcm_file>\n");
    }
  }
}

// A recogniser that makes out nothing (its token is the blank, punctuation, or Unicode blanks)
// ends the run as `--test` ends an empty reply: the no-text warning, no transcript line, exit 0.
TEST_F(TestLocalMode, ADecodeOfNothingEndsAsAnEmptyReplyDoes) {
  const std::string file = pcm("tone.f32", 6'400);
  // asr_blank emits its last token (id 3) once, whatever it hears.
  auto sayingModel = [&](const std::string& name, const std::string& token) {
    std::filesystem::create_directories(dir_.file(name));
    std::filesystem::copy_file(test::modelPath("asr_blank.onnx"), dir_.file(name + "/model.onnx"));
    dir_.write(name + "/vocab.txt", "a 0\nb 1\nc 2\n" + token + " 3\n");
    return dir_.file(name + "/model.onnx");
  };
  const std::pair<std::string, std::string> tokens[] = {
      {"blank", "<blk>"},
      {"punctuation", "?!"},
      {"nbsp", "\u00a0"},
      {"ideographic", "\u2581\u3000\u200b"},
  };
  const std::string kNoText = "warning: transcription returned no text\n";
  for (const auto& [name, token] : tokens) {
    SCOPED_TRACE(name);
    Config c;
    c.model_path = sayingModel(name, token);
    Result<> r;
    std::string err = run(r, c, {file});
    EXPECT_TRUE(r) << err;
    EXPECT_TRUE(err.ends_with(kNoText)) << err;
  }
  // The program's closing line and exit code are `--test`'s.
  test::TempDir home;
  home.write(".orrindal/config.json", "{\"model_path\":\"" + dir_.file("nbsp/model.onnx") + "\"}");
  auto program = test::runBinary({"--test-local", file}, {{"HOME", home.path()}});
  EXPECT_EQ(program.exit_code, 0) << program.err;
  EXPECT_TRUE(program.err.ends_with(kNoText)) << program.err;
}

TEST_F(TestLocalMode, BinaryReportsUsageAndMissingModelPath) {
  auto usage = test::runBinary({"--test-local"});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.err, "error: usage: orrindal --test-local <pcm_file>\nerror: MissingArg\n");
  auto noModel = test::runBinary({"--test-local", pcm("a.f32", 64)});
  EXPECT_EQ(noModel.exit_code, 1);
  EXPECT_TRUE(noModel.err.ends_with("error: NoModelPath\n")) << noModel.err;
  EXPECT_EQ(noModel.err.find("info: reading:"), std::string::npos) << noModel.err;
}

}  // namespace
}  // namespace orrindal
