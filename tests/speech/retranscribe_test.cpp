// Retranscription against the fake service with real ffmpeg decoding of WAV and Opus fixtures,
// the background recovery's choice of recordings, and `--retranscribe-history` through the binary.
#include "speech/retranscribe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <tuple>

#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace orrindal {

namespace {

using test::ScopedEnv;
using test::StderrCapture;

// Builds n samples of a repeating sawtooth. Each value is (i mod 200)/400 − 0.25, so it climbs
// from −0.25 toward 0.2475 and restarts every 200 samples; for example, i = 200 gives −0.25 again.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i % 200) / 400.0f - 0.25f;
  return x;
}

// Copies the floats' raw bytes in host order, four per sample. So 1000 samples give the 4000 bytes
// the retranscribe log reports, and request bodies are compared against this string.
std::string bytesOf(const std::vector<float>& x) {
  std::string s(x.size() * 4, '\0');
  std::memcpy(s.data(), x.data(), s.size());
  return s;
}

// A 32-bit float mono WAV, as the history writes them.
void writeFloatWav(const std::string& path, const std::vector<float>& x,
                   std::uint32_t rate = 16000) {
  // Encodes v as n little-endian bytes, lowest first; le(16, 4) gives the bytes 10 00 00 00.
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
  };
  // The RIFF size is 36 plus the data size because 36 header bytes follow that field before the
  // samples: "WAVE", the 24-byte fmt chunk and the 8-byte data chunk header. Format 3 is IEEE
  // float, with one channel, rate × 4 bytes per second, 4-byte blocks and 32 bits per sample.
  const auto data = static_cast<std::uint32_t>(x.size() * 4);
  test::writeFile(path, "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(1, 2) +
                            le(rate, 4) + le(rate * 4, 4) + le(4, 2) + le(32, 2) + "data" +
                            le(data, 4) + bytesOf(x));
}

// An Opus file of `seconds` of tone, made by ffmpeg from a WAV.
void writeOpus(const std::string& path, double seconds) {
  // The source WAV lives in its own temporary folder, which goes away with tmp; 0.5 seconds gives
  // 8000 samples at 16 kHz.
  test::TempDir tmp;
  writeFloatWav(tmp.file("src.wav"), ramp(static_cast<std::size_t>(16000 * seconds)));
  auto run = runCollect({"ffmpeg", "-y", "-loglevel", "error", "-i", tmp.file("src.wav"), "-c:a",
                         "libopus", "-b:a", "32k", path},
                        test::toolRun());
  // run is empty when ffmpeg could not be run at all. This assertion ends only this helper, so the
  // calling test goes on even after a failed encode.
  ASSERT_TRUE(run && run->exit_code == 0);
}

// Collects every path under dir whose file name starts with "orrindal-retranscribe"; the tests
// expect none to be left after retranscribing. Throws if dir does not exist, as
// recursive_directory_iterator does.
std::vector<std::string> decodeFilesBelow(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().starts_with("orrindal-retranscribe")) out.push_back(e.path());
  return out;
}

using test::hasLine;

// Members are built in declaration order, so tmp exists before tmpdir points TMPDIR at it. Decode
// files therefore land where decodeFilesBelow looks. Every fixture starts with a successful reply
// scripted.
struct Fixture {
  test::FakeService service;
  test::TempDir history, tmp;
  ScopedEnv tmpdir{"TMPDIR", tmp.path()};
  Config config;
  Fixture() {
    config.api_url = service.baseUrl();
    config.api_key = "secret-key";
    config.audio_history_dir = history.path();
    reply("{\"text\":\"the words again\"}");
  }
  // Scripts the fake service's answer to /transcribe. The constructor uses it for the successful
  // default, and tests call it again to swap in other replies.
  void reply(const std::string& body, int status = 200) {
    service.script("/transcribe", {{status, body}});
  }
  std::string file(const std::string& name) const { return history.file(name); }
};

// 100-cloud has both a WAV and a half-second Opus. Its 4000-byte request, exactly the WAV's 1000
// samples rather than the Opus's 32000 bytes, shows the WAV wins. 200-local's one-second Opus
// decodes to 16000 float samples, which is 64000 bytes.
TEST(Retranscribe, DecodesTheWavFirstElseTheOpusAndWritesTheTranscript) {
  Fixture f;
  const std::vector<float> samples = ramp(1000);
  writeFloatWav(f.file("100-cloud.wav"), samples);
  writeOpus(f.file("100-cloud.opus"), 0.5);
  writeOpus(f.file("200-local.opus"), 1.0);

  StderrCapture err;
  auto both = retranscribeHistory(f.config, "100-cloud");
  auto opus = retranscribeHistory(f.config, "200-local");
  const std::string log = err.text();
  ASSERT_TRUE(both) << log;
  ASSERT_TRUE(opus) << log;
  EXPECT_EQ(both->text, "the words again");
  EXPECT_EQ(both->save_error, std::nullopt);
  EXPECT_TRUE(hasLine(log, "info: retranscribing 100-cloud (4000 bytes)")) << log;
  EXPECT_TRUE(hasLine(log, "info: retranscribing 200-local (64000 bytes)")) << log;
  auto requests = f.service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, bytesOf(samples)) << "the WAV's samples, exactly";
  EXPECT_EQ(requests[0].headers["content-type"], "audio/pcm");
  EXPECT_EQ(requests[1].body.size(), 64000u);
  EXPECT_EQ(test::readFile(f.file("100-cloud.txt")), "the words again");
  EXPECT_EQ(test::readFile(f.file("200-local.txt")), "the words again");
  EXPECT_EQ(decodeFilesBelow(f.tmp.path()), std::vector<std::string>{}) << "no decode file is left";
}

// "ok" without a key must give NoApiKey even though ok.wav decodes, so the key is checked ahead of
// the audio. "empty" is a valid WAV header with zero samples, and "garbage" is plain text that
// fails in ffmpeg.
TEST(Retranscribe, FailuresBeforeAndAfterTheRequest) {
  Fixture f;
  writeFloatWav(f.file("empty.wav"), {});
  test::writeFile(f.file("garbage.wav"), "this is not audio");
  writeFloatWav(f.file("ok.wav"), ramp(160));
  struct Case {
    std::string base;
    bool withKey;
    Error want;
  };
  const std::vector<Case> cases{
      {"ok", false, Error::NoApiKey},         {"../ok", true, Error::InvalidPath},
      {"missing", true, Error::NoAudioFile},  {"empty", true, Error::EmptyAudio},
      {"garbage", true, Error::FfmpegFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    Config config = f.config;
    if (!c.withKey) config.api_key.reset();
    StderrCapture err;
    auto r = retranscribeHistory(config, c.base);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(err.text(), "") << "these fail without a message";
  }
  // None of the five cases reached the service, left a decode file or wrote a transcript.
  EXPECT_EQ(f.service.requests().size(), 0u);
  EXPECT_EQ(decodeFilesBelow(f.tmp.path()), std::vector<std::string>{});
  EXPECT_FALSE(test::fileExists(f.file("ok.txt")));

  // Four attempts without a usable text, then one closing line: the filler warning when the
  // service heard only filler words, the failure line when it gave no text.
  const std::vector<std::tuple<int, std::string, Error, std::string>> unusable{
      {200, "{\"text\":\"um\"}", Error::DegenerateTranscript,
       "warning: transcription returned degenerate result: um\n"},
      {503, "{\"error\":\"busy\"}", Error::TranscriptionUnavailable,
       "error: retranscribe failed: error.TranscriptionUnavailable\n"},
  };
  // Requests accumulate across iterations, so only the difference from before counts. Each call
  // must make exactly four attempts before giving up with its closing line.
  for (const auto& [status, body, error, closing] : unusable) {
    SCOPED_TRACE(body);
    f.reply(body, status);
    const std::size_t before = f.service.requests().size();
    StderrCapture err;
    auto r = retranscribeHistory(f.config, "ok");
    const std::string log = err.text();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
    EXPECT_TRUE(log.ends_with(closing)) << log;
    EXPECT_EQ(f.service.requests().size() - before, 4u);
    EXPECT_FALSE(test::fileExists(f.file("ok.txt")));
  }
}

// A directory in place of 300-cloud.txt makes the save fail with IsDir. The call still succeeds,
// carrying both the text and the save error, and its log ends with the save warning.
TEST(Retranscribe, ATranscriptThatCannotBeWrittenIsReturnedButNotSaved) {
  Fixture f;
  writeFloatWav(f.file("300-cloud.wav"), ramp(320));
  fs::create_directory(f.file("300-cloud.txt"));  // in the way of the transcript file
  StderrCapture err;
  auto r = retranscribeHistory(f.config, "300-cloud");
  const std::string log = err.text();
  ASSERT_TRUE(r) << log;
  EXPECT_EQ(r->text, "the words again");
  EXPECT_EQ(r->save_error, Error::IsDir);
  EXPECT_TRUE(log.ends_with("warning: audio history transcript save failed: error.IsDir\n")) << log;
}

// Names sort newest first by their descending bytes.
TEST(BackgroundRecovery, RetranscribesRecentEntriesWithAudioAndNoTranscript) {
  // base(i) is "9n" followed by 100 − i, so base(1) is "9n99" and base(51) is "9n49". For i up to
  // 90 the number has two digits, so the byte order of names matches the numeric order.
  Fixture f;
  // base(1) is the largest name, i.e. the newest.
  auto base = [](int i) { return "9n" + std::to_string(100 - i); };
  writeFloatWav(f.file(base(1) + ".wav"), ramp(100));  // empty transcript: retranscribed
  test::writeFile(f.file(base(1) + ".txt"), "");
  writeFloatWav(f.file(base(2) + ".wav"), ramp(100));  // has a transcript: left alone
  test::writeFile(f.file(base(2) + ".txt"), "kept");
  test::writeFile(f.file(base(3) + ".txt"), "");       // no audio: left alone
  writeOpus(f.file(base(4) + ".opus"), 0.25);          // no transcript: retranscribed
  writeFloatWav(f.file(base(5) + ".wav"), ramp(300));  // retranscribed, but cannot be saved
  fs::create_directory(f.file(base(5) + ".txt"));
  test::writeFile(f.file(base(6) + ".wav"), "not audio");  // fails to decode
  for (int i = 7; i <= 50; ++i) test::writeFile(f.file(base(i) + ".txt"), "old");
  writeFloatWav(f.file(base(51) + ".wav"), ramp(200));  // beyond the newest 50

  StderrCapture err;
  backgroundRecoveryMain(f.config);
  const std::string log = err.text();

  // Requests come newest first: base(1) with 100 samples (400 bytes), base(4) with 0.25 s of Opus,
  // or 4000 samples (16000 bytes), and base(5) with 300 samples (1200 bytes). base(6) fails to
  // decode before any request, and base(51) is never tried.
  auto requests = f.service.requests();
  ASSERT_EQ(requests.size(), 3u) << log;
  EXPECT_EQ(requests[0].body.size(), 400u);
  EXPECT_EQ(requests[1].body.size(), 16000u);
  EXPECT_EQ(requests[2].body.size(), 1200u);
  EXPECT_EQ(test::readFile(f.file(base(1) + ".txt")), "the words again");
  EXPECT_EQ(test::readFile(f.file(base(2) + ".txt")), "kept");
  EXPECT_EQ(test::readFile(f.file(base(4) + ".txt")), "the words again");
  EXPECT_FALSE(test::fileExists(f.file(base(51) + ".txt")));
  for (const std::string& line : std::vector<std::string>{
           "info: background recovery: restored transcript for " + base(1),
           "info: background recovery: restored transcript for " + base(4),
           "warning: audio history transcript save failed: error.IsDir",
           "warning: background recovery: " + base(6) + " failed: error.FfmpegFailed",
       })
    EXPECT_TRUE(hasLine(log, line)) << line << "\n" << log;
  // base(5) got a text but could not save it, so it has no restored line and is left out of the
  // count of two.
  EXPECT_EQ(log.find("restored transcript for " + base(5)), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("info: background recovery: 2 transcript(s) restored\n")) << log;

  // Nothing left to do: no request, no count line.
  test::writeFile(f.file(base(6) + ".txt"), "given up");
  fs::remove(f.file(base(5) + ".txt"));
  test::writeFile(f.file(base(5) + ".txt"), "now saved");
  StderrCapture again;
  // With a transcript for base(6) and a file replacing base(5)'s directory, no candidate remains.
  // The second run sends nothing and prints nothing, not even a count of zero.
  backgroundRecoveryMain(f.config);
  EXPECT_EQ(again.text(), "");
  EXPECT_EQ(f.service.requests().size(), 3u);

  // Pointing the history at a regular file makes the listing fail with NotDir, and that warning is
  // the whole output.
  Config broken = f.config;
  broken.audio_history_dir = f.file(base(2) + ".txt");  // a file, not a folder
  StderrCapture listing;
  backgroundRecoveryMain(broken);
  EXPECT_EQ(listing.text(), "warning: background recovery: list failed: error.NotDir\n");
}

TEST(BackgroundRecovery, StartsOnlyForTheCloudWithAKeyAndKeepsItsOwnSettings) {
  Fixture f;
  writeFloatWav(f.file("500-cloud.wav"), ramp(160));
  {
    Config local = f.config;
    local.mode = TranscriptionMode::local;
    // Local mode, and cloud mode without a key, each refuse to start.
    EXPECT_FALSE(startBackgroundRecovery(local));
    Config noKey = f.config;
    noKey.mode = TranscriptionMode::cloud;
    noKey.api_key.reset();
    EXPECT_FALSE(startBackgroundRecovery(noKey));
  }
  // The capture begins before the worker starts, so the worker's whole output is caught.
  StderrCapture err;
  {
    Config cloud = f.config;
    cloud.mode = TranscriptionMode::cloud;
    ASSERT_TRUE(startBackgroundRecovery(cloud));
    // Changing the caller's copy after the start must not move the worker off the real history
    // folder.
    cloud.audio_history_dir = "/nonexistent";  // the worker has its own copy
  }
  // The worker ends with its summary line.
  EXPECT_TRUE(test::waitFor([&] { return test::contains(err.sofar(), "restored\n"); }, 120));
  const std::string log = err.text();
  EXPECT_EQ(test::readFile(f.file("500-cloud.txt")), "the words again");
  EXPECT_TRUE(log.ends_with("info: background recovery: 1 transcript(s) restored\n")) << log;
  // Exactly one request is made, for the single WAV in the history.
  EXPECT_EQ(f.service.requests().size(), 1u);
}

// The binary reads its settings from .orrindal/config.json under a temporary HOME, which points at
// the fake service and the fixture's history. The 1600 samples make the 6400 bytes in the log.
TEST(RetranscribeHistoryBinary, PrintsTheTranscriptAloneOrFails) {
  Fixture f;
  writeFloatWav(f.file("700-cloud.wav"), ramp(1600));
  test::TempDir home;
  home.write(".orrindal/config.json", "{\"api_url\":\"" + f.service.baseUrl() +
                                          "\",\"api_key\":\"secret-key\",\"audio_history_dir\":\"" +
                                          f.history.path() + "\"}");
  const std::vector<std::pair<std::string, std::optional<std::string>>> env{{"HOME", home.path()}};
  auto ok = test::runBinary({"--retranscribe-history", "700-cloud"}, env);
  EXPECT_EQ(ok.exit_code, 0);
  // Besides the HTTP client's own lines, only these two.
  std::string rest = ok.err;
  // Each "info: POST " line is cut out together with its newline. A match with no newline after it
  // is cut to the end, since npos + 1 wraps to zero and the count exceeds what remains.
  for (std::size_t at; (at = rest.find("info: POST ")) != std::string::npos;)
    rest.erase(at, rest.find('\n', at) + 1 - at);
  EXPECT_EQ(rest, "info: retranscribing 700-cloud (6400 bytes)\nthe words again\n") << ok.err;
  EXPECT_EQ(test::readFile(f.file("700-cloud.txt")), "the words again");

  // Each failure exits with status 1 and a single line naming the error without the "error."
  // prefix. Neither reaches the service, so the count stays at the one request from above.
  const std::vector<std::pair<std::string, std::string>> failures{
      {"800-cloud", "error: NoAudioFile\n"},
      {"../700-cloud", "error: InvalidPath\n"},
  };
  for (auto& [base, err] : failures) {
    auto r = test::runBinary({"--retranscribe-history", base}, env);
    EXPECT_EQ(r.exit_code, 1) << base;
    EXPECT_EQ(r.err, err);
  }
  EXPECT_EQ(f.service.requests().size(), 1u);

  // A recording of filler words: no transcript line and no file, the warning, exit code 0.
  writeFloatWav(f.file("900-cloud.wav"), ramp(1600));
  // Every attempt gets "hmm". The run ends with the fourth attempt's warning and the closing
  // warning, yet exits with 0 and writes no transcript.
  f.reply("{\"text\":\"hmm\"}");
  auto filler = test::runBinary({"--retranscribe-history", "900-cloud"}, env);
  EXPECT_EQ(filler.exit_code, 0) << filler.err;
  EXPECT_TRUE(
      filler.err.ends_with("warning: cloud transcription attempt 4/4 returned degenerate "
                           "result: hmm\n"
                           "warning: transcription returned degenerate result: hmm\n"))
      << filler.err;
  EXPECT_FALSE(test::fileExists(f.file("900-cloud.txt")));
}

}  // namespace
}  // namespace orrindal
