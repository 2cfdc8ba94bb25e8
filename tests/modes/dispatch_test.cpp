// How the mode table ends a run: an allocation that fails inside a mode is the error OutOfMemory
// (exit 1) like any other, never an internal abort, and what the mode held is released on the
// way out (run through the binary under an address-space limit, on inputs larger than the
// limit); a window that cannot open is its mode's failure, not a cancel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// Enough for the program with ONNX Runtime loaded and for ffmpeg, far below the inputs.
constexpr const char* kAddressSpaceKiB = "420000";

// Writes `name` below `dir` as `head` followed by zeros up to `size` bytes, sparse (no disk
// blocks for the zeros). Its path.
std::string writeSparse(const test::TempDir& dir, const std::string& name, const std::string& head,
                        std::uint64_t size) {
  std::string path = dir.write(name, head);
  EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
  return path;
}

// A WAV header of 16-bit mono PCM at 16 kHz announcing `data` bytes of samples.
std::string wavHeader(std::uint32_t data) {
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
  };
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) +
         le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4);
}

TEST(ModeOutcome, FailedAllocationEndsWithOutOfMemoryAndRemovesTemporaryFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves its shadow memory beyond any address-space limit";
#endif
  test::TempDir dir;
  dir.write("home/.orrindal/config.json",
            "{\"api_url\":\"http://127.0.0.1:9\",\"api_key\":\"sk-oom\",\"model_path\":\"" +
                test::modelPath("asr_length") + "\"}");
  // 3 GiB of samples for the file modes.
  const std::string big = writeSparse(dir, "big.f32", "", 3ull << 30);
  // Two hours of 16-bit audio: ffmpeg decodes it to 460 MB of floats, more than the limit.
  const std::uint32_t data = 230'400'000;
  writeSparse(dir, "home/.orrindal/audio-history/1700000000000000000-cloud.wav", wavHeader(data),
              44ull + data);
  const std::string tmp = dir.file("tmp");
  std::filesystem::create_directory(tmp);

  const std::string wrapper = test::writeStub(
      dir.path(), "limited",
      std::string("ulimit -v ") + kAddressSpaceKiB + "\nexec '" + test::binaryPath() + "' \"$@\"");
  test::ScopedEnv bin("ORRINDAL_BIN", wrapper);

  const std::vector<std::vector<std::string>> cases{
      {"--test", big},
      {"--test-local", big},
      {"--retranscribe-history", "1700000000000000000-cloud"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    auto run = test::runBinary(args, {{"HOME", dir.file("home")}, {"TMPDIR", tmp}});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(("\n" + run.err).ends_with("\nerror: OutOfMemory\n")) << run.err;
    EXPECT_FALSE(test::contains(run.err, "internal error")) << run.err;
    // The decoded file and the private folder around it are gone.
    EXPECT_EQ(test::listDir(tmp), std::vector<std::string>{});
  }
}

// No display: every mode that shows a window ends with WindowInitFailed and exit code 1. The
// recording modes open the microphone first, so the sound server runs.
TEST(ModeOutcome, AWindowThatCannotOpenFailsItsMode) {
  test::ensurePulse();
  test::TempDir home;
  home.write(".orrindal/config.json", "{\"api_url\":\"http://127.0.0.1:9\",\"api_key\":\"sk-w\"}");
  const std::string smallWindow = "error: overlay window init failed\nerror: WindowInitFailed\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--history"}, smallWindow},
      {{"--snippets"}, smallWindow},
      {{"--cloud"}, smallWindow},
      {{"--research"}, smallWindow},
      {{"--conversation"}, smallWindow},
      {{"--gui"}, "error: WindowInitFailed\n"},
      {{"--player", "a.mp3"}, "error: WindowInitFailed\n"},
  };
  for (const auto& [args, tail] : cases) {
    SCOPED_TRACE(args[0]);
    auto run = test::runBinary(args, {{"HOME", home.path()}, {"DISPLAY", std::nullopt}});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(run.err.ends_with(tail)) << run.err;
  }
  // Nothing was recorded: the window is needed before the first sample is kept.
  EXPECT_FALSE(test::fileExists(home.file(".orrindal/audio-history")));
}

}  // namespace
}  // namespace orrindal
