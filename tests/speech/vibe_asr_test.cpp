// The VibeVoice server protocol against the fake server (tools/fake_asr_server.cpp): start and
// ready line, the argument list, requests and their replies, the time limits, and that no server
// process or request file is left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/vibe_asr.h"
#include "tests/support/test_support.h"

namespace orrindal {

namespace {

// Whether process `pid` has gone, waiting a minute at most: a stopped server is killed at once and
// reaped as soon as it has ended (by a thread of its own when that takes long).
bool processGone(pid_t pid) {
  return pid > 0 && test::waitFor([&] { return ::kill(pid, 0) != 0; }, 60);
}

class VibeAsr : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORRINDAL_VIBEASR_BIN", test::toolPath("fake_asr_server").c_str(), 1);
    ::setenv("FAKE_ASR_DIR", fake_.path().c_str(), 1);
    ::setenv("TEMP", temp_.path().c_str(), 1);
    ::unsetenv("ORRINDAL_VIBEASR_THREADS");
    setVibeAsrTimeouts({.ready = 5, .reply_base = 5, .reply_per_audio_second = 0, .exit = 2});
  }
  void TearDown() override {
    stopVibeAsrServer();
    // No request file outlives its request.
    for (const std::string& sub : test::listDir(temp_.path()))
      EXPECT_TRUE(test::listDir(temp_.file(sub)).empty()) << sub;
    ::unsetenv("TEMP");  // the test machinery's own temporary folders follow it too
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(test::readFile(fake_.file("log")));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Process ids of every server started so far.
  std::vector<pid_t> starts() const {
    std::vector<pid_t> pids;
    for (const std::string& l : log())
      if (l.rfind("start ", 0) == 0) pids.push_back(std::atoi(l.c_str() + 6));
    return pids;
  }

  test::TempDir fake_;   // the fake server's script and records
  test::TempDir temp_;   // TEMP
  test::TempDir model_;  // the model folder (its content is the real server's business)
};

TEST_F(VibeAsr, StartsOncePerFolderWithTheArgumentList) {
  ::setenv("ORRINDAL_VIBEASR_THREADS", "+6", 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(startVibeAsrServer(model_.path()));
  ASSERT_TRUE(startVibeAsrServer(model_.path()));  // already running: nothing happens
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "info: VibeVoice ASR ready (CPU, +6 threads)\n");
  ASSERT_EQ(log().size(), 1u);
  const std::string& d = model_.path();
  EXPECT_EQ(log()[0], strCat("start ", vibeAsrServerPid(), " ", test::toolPath("fake_asr_server"),
                             " --vae-model ", d, "/vibeasr-vae-encoder-i8_s.gguf --lm-model ", d,
                             "/vibeasr-lm-i2_s-embed-q6_k.gguf -t +6 --greedy --no-token-stream"));

  // The same folder with a trailing slash is another folder: the server is replaced.
  const pid_t first = vibeAsrServerPid();
  ASSERT_TRUE(startVibeAsrServer(d + "/"));
  EXPECT_TRUE(processGone(first));
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_EQ(log()[1], "exit");

  const pid_t second = vibeAsrServerPid();
  stopVibeAsrServer();
  EXPECT_TRUE(processGone(second));
  EXPECT_EQ(vibeAsrServerPid(), -1);
  EXPECT_EQ(transcribeVibeAsr(std::vector<float>(10), 16000).error(), Error::VibeAsrNotReady);
}

TEST_F(VibeAsr, AcceptsOnlyAReadyLineFirst) {
  struct Case {
    std::string ready;
    std::optional<Error> want;
    // Only the server that never answers waits out the limit; the others answer at once, and
    // on a loaded machine their start alone can take longer than a short limit.
    double ready_limit = 60;
  };
  const std::vector<Case> cases{
      {"---READY---\r\n", std::nullopt},
      {"loading models\n---READY---\n", Error::VibeAsrNotReady},
      {"\n---READY---\n", Error::VibeAsrNotReady},
      {std::string(300, 'x'), Error::VibeAsrResponseTooLong},
      {std::string(256, 'x') + "\n", Error::VibeAsrResponseTooLong},
      {std::string(255, 'x') + "\n", Error::VibeAsrNotReady},
      {"@exit", Error::VibeAsrServerExited},
      {"---READY@exit", Error::VibeAsrServerExited},  // no line end, then gone
      {"@hang", Error::VibeAsrServerExited, 0.5},     // never ready: stopped after the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ready.substr(0, 20));
    setVibeAsrTimeouts(
        {.ready = c.ready_limit, .reply_base = 1, .reply_per_audio_second = 0, .exit = 1});
    test::writeFile(fake_.file("ready"), c.ready);
    auto started = startVibeAsrServer(model_.path());
    if (!c.want) {
      EXPECT_TRUE(started);
    } else {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), *c.want);
      EXPECT_EQ(vibeAsrServerPid(), -1);
    }
    stopVibeAsrServer();
    EXPECT_TRUE(processGone(starts().back())) << "server left running";
  }
}

TEST_F(VibeAsr, MissingProgramIsAStartError) {
  ::setenv("ORRINDAL_VIBEASR_BIN", temp_.file("no-such-server").c_str(), 1);
  auto started = startVibeAsrServer(model_.path());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), Error::FileNotFound);
}

TEST_F(VibeAsr, SendsA16BitWavAndJoinsTheReplyLines) {
  test::writeFile(fake_.file("reply"), "hello\r\n\nworld  \n---END---\n");
  ASSERT_TRUE(startVibeAsrServer(model_.path()));
  const std::vector<float> samples{0.0f, 0.5f, -1.5f, std::nanf(""), 1.0f, -0.25f};
  auto text = transcribeVibeAsr(samples, 22'050);
  ASSERT_TRUE(text) << errorName(text.error());
  EXPECT_EQ(*text, "hello\nworld");

  // The request file lay in a private folder inside TEMP and is gone.
  const std::string line = log().back();
  ASSERT_EQ(line.rfind("request 1 ", 0), 0u) << line;
  const std::string path = line.substr(10);
  EXPECT_EQ(path.rfind(temp_.path() + "/orrindal-", 0), 0u) << path;
  EXPECT_NE(path.find("/orrindal-vibeasr-"), std::string::npos) << path;
  EXPECT_TRUE(endsWith(path, ".wav"));
  EXPECT_FALSE(test::fileExists(path));
  struct stat st {};
  ASSERT_EQ(::stat(std::string(dirName(path)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string wav = test::readFile(fake_.file("wav.1"));
  const std::string want = std::string("RIFF") + std::string("\x30\x00\x00\x00", 4) + "WAVEfmt " +
                           std::string("\x10\x00\x00\x00\x01\x00\x01\x00", 8) +
                           std::string("\x22\x56\x00\x00\x44\xAC\x00\x00\x02\x00\x10\x00", 12) +
                           "data" + std::string("\x0C\x00\x00\x00", 4) +
                           // 0, 16383 (truncated), -32767 (limited), NaN -> 32767, 32767, -8191
                           std::string("\x00\x00\xFF\x3F\x01\x80\xFF\x7F\xFF\x7F\x01\xE0", 12);
  EXPECT_EQ(wav, want);

  // No samples: a header-only file is still sent.
  ASSERT_TRUE(transcribeVibeAsr({}, 16'000));
  EXPECT_EQ(test::readFile(fake_.file("wav.2")).size(), 44u);
}

TEST_F(VibeAsr, FailedRepliesNeverLeakIntoTheNextRequest) {
  setVibeAsrTimeouts({.ready = 5, .reply_base = 0.5, .reply_per_audio_second = 0, .exit = 1});
  struct Case {
    std::string reply;
    Error want;
    bool server_kept;
  };
  const std::vector<Case> cases{
      {"---END---\n", Error::EmptyTranscript, true},
      {" \t\n---END---\n", Error::EmptyTranscript, true},
      {"partial\n[ERROR] decode failed\ntail of the failed reply\n---END---\n",
       Error::VibeAsrInferenceFailed, true},
      {"[ERROR] and then nothing\n@hang", Error::VibeAsrInferenceFailed, false},
      {"@exit", Error::VibeAsrServerExited, false},
      {"@hang", Error::VibeAsrServerExited, false},  // bounded wait, then stopped
      {std::string(20'000, 'a') + "\n---END---\n", Error::VibeAsrResponseTooLong, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 30));
    std::remove(fake_.file("count").c_str());
    test::writeFile(fake_.file("reply.1"), c.reply);
    test::writeFile(fake_.file("reply.2"), "second\n---END---\n");
    ASSERT_TRUE(startVibeAsrServer(model_.path()));
    const pid_t pid = vibeAsrServerPid();
    auto first = transcribeVibeAsr(std::vector<float>(160, 0.1f), 16'000);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), c.want);
    EXPECT_EQ(vibeAsrServerPid() == pid, c.server_kept);
    if (!c.server_kept) {
      EXPECT_TRUE(processGone(pid));
      EXPECT_EQ(transcribeVibeAsr(std::vector<float>(10), 16'000).error(), Error::VibeAsrNotReady);
      ASSERT_TRUE(startVibeAsrServer(model_.path()));
    }
    auto second = transcribeVibeAsr(std::vector<float>(160, 0.1f), 16'000);
    ASSERT_TRUE(second) << errorName(second.error());
    EXPECT_EQ(*second, "second");
    stopVibeAsrServer();
  }
}

TEST_F(VibeAsr, ReplyLimitGrowsWithTheAudio) {
  // 0.3 s plus 0.5 s per second of audio: a 2-second recording may take 1.3 s.
  setVibeAsrTimeouts({.ready = 5, .reply_base = 0.3, .reply_per_audio_second = 0.5, .exit = 1});
  test::writeFile(fake_.file("reply"), "@hang");
  ASSERT_TRUE(startVibeAsrServer(model_.path()));
  const double t0 = monotonicSeconds();
  auto r = transcribeVibeAsr(std::vector<float>(32'000), 16'000);
  const double waited = monotonicSeconds() - t0;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::VibeAsrServerExited);
  EXPECT_GE(waited, 1.2);
}

TEST_F(VibeAsr, StopKillsAServerThatIgnoresExit) {
  setVibeAsrTimeouts({.ready = 5, .reply_base = 1, .reply_per_audio_second = 0, .exit = 0.3});
  test::writeFile(fake_.file("ignore_exit"), "");
  ASSERT_TRUE(startVibeAsrServer(model_.path()));
  const pid_t pid = vibeAsrServerPid();
  stopVibeAsrServer();
  EXPECT_TRUE(processGone(pid));
  EXPECT_EQ(log().back(), "exit");
}

TEST(VibeAsrThreads, ConfiguredTextOrProcessorBasedCount) {
  struct Case {
    std::optional<std::string> configured;
    unsigned processors;
    std::string want;
  };
  const std::vector<Case> cases{
      {std::nullopt, 2, "3"},
      {std::nullopt, 4, "4"},
      {std::nullopt, 6, "6"},
      {std::nullopt, 16, "8"},
      {"", 6, "6"},
      {"+6", 2, "+6"},
      {"12", 2, "12"},
      {"1_6", 2, "1_6"},
      {"256", 2, "256"},
      {"0", 6, "6"},
      {"257", 6, "6"},
      {"65536", 6, "6"},
      {"999999999999", 6, "6"},
      {"four", 6, "6"},
      {" 4 ", 6, "6"},
      {"_4", 6, "6"},
      {"4_", 6, "6"},
      {"+", 6, "6"},
      {"-4", 6, "6"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vibeAsrThreadText(c.configured, c.processors), c.want)
        << c.configured.value_or("<unset>");
}

}  // namespace
}  // namespace orrindal
