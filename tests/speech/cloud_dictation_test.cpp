// `--cloud` end to end: the real binary under Xvfb with the private PulseAudio daemon, a tone
// played into the virtual microphone, Enter or Escape sent by xdotool, the fake service on
// loopback, and the clipboard read after the program has exited.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstring>

#include "app/clipboard.h"
#include "platform/log.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::contains;

using test::runBinary;

struct Home {
  test::TempDir dir;
  std::string history() const { return dir.file(".orrindal/audio-history"); }
  test::EnvChanges env;
  Home(const std::string& apiUrl, bool withKey) {
    std::string key = withKey ? ",\"api_key\":\"sk-dictation\"" : "";
    dir.write(".orrindal/config.json", "{\"api_url\":\"" + apiUrl + "\"" + key + "}");
    env.push_back({"HOME", dir.path()});
  }
};

std::string clipboardNow() {
  auto r = runCollect({"xclip", "-selection", "clipboard", "-o"}, test::toolRun());
  return r && r->exit_code == 0 ? r->out : "<no clipboard text>";
}

// Runs `orrindal --cloud`, plays a tone into the microphone once the capture runs and presses
// `key` in the window once the tone has been played.
test::RecordingRun recordOnce(const Home& home, const std::string& key,
                              test::EnvChanges extra = {}) {
  static test::TempDir sounds;
  std::string tone = sounds.file("tone.wav");
  if (!test::fileExists(tone)) test::writeSineWav(tone, 48'000, 1.5, 440, 0.5);
  auto env = home.env;
  env.insert(env.end(), extra.begin(), extra.end());
  auto run = test::driveRecording({.args = {"--cloud"}, .env = env, .keys = {key}, .sound = tone});
  EXPECT_EQ(run.windows, 1) << "no recording window\n" << run.err;
  return run;
}

float peakOf(const std::string& floats) {
  float peak = 0;
  for (std::size_t i = 0; i + 4 <= floats.size(); i += 4) {
    float v;
    std::memcpy(&v, floats.data() + i, 4);
    peak = std::max(peak, std::fabs(v));
  }
  return peak;
}

TEST(CloudDictation, EnterSendsTheRecordingAndLeavesTheTextOnTheClipboard) {
  test::FakeService svc;
  const std::string transcript = " Dictated text, exactly as sent.\n";
  svc.script("/transcribe", {{.body = "{\"text\":\" Dictated text, exactly as sent.\\n\"}"}});
  Home home(svc.baseUrl(), true);
  auto run = recordOnce(home, "Return");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "info: opening audio (rate=16000)\n")) << run.err;
  EXPECT_TRUE(contains(run.err, "info: result:  Dictated text, exactly as sent. \n")) << run.err;
  EXPECT_FALSE(contains(run.err, "warning:")) << run.err;
  EXPECT_EQ(clipboardNow(), transcript);

  // The service got the raw recording: the count announced, and the tone at its level.
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto at = run.err.find("info: recorded ");
  ASSERT_NE(at, std::string::npos) << run.err;
  std::size_t count = std::stoul(run.err.substr(at + 15));
  EXPECT_TRUE(contains(run.err, strCat("info: recorded ", std::to_string(count),
                                       " samples, transcribing via cloud...\n")));
  EXPECT_EQ(reqs[0].body.size(), count * 4);
  EXPECT_GT(count, 16'000u);
  EXPECT_GT(peakOf(reqs[0].body), 0.1f);

  // History: the transcript and the compressed audio, the WAV gone.
  auto files = test::listDir(home.history());
  ASSERT_EQ(files.size(), 2u) << run.err;
  std::string base = files[0].substr(0, files[0].rfind('.'));
  EXPECT_TRUE(base.ends_with("-cloud")) << base;
  EXPECT_EQ(files, (std::vector<std::string>{base + ".opus", base + ".txt"}));
  EXPECT_EQ(test::readFile(home.history() + "/" + base + ".txt"), transcript);
  EXPECT_TRUE(
      contains(run.err, "info: saved audio history: " + home.history() + "/" + base + ".wav\n"));
  EXPECT_TRUE(run.err.ends_with("info: compressed audio history: " + home.history() + "/" + base +
                                ".opus\n"))
      << run.err;
}

TEST(CloudDictation, EscapeSavesAndSendsNothing) {
  test::FakeService svc;
  Home home(svc.baseUrl(), true);
  auto run = recordOnce(home, "Escape");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.ends_with("info: cancelled\n")) << run.err;
  EXPECT_TRUE(test::listDir(home.history()).empty());
  EXPECT_TRUE(svc.requests().empty());
}

// After the recording the audio is kept whatever happens next. A service that gives no text or
// a clipboard that fails is the mode's error (its message, then its name, exit code 1); a
// recording the service heard only filler words in ends normally with the filler warning, as a
// silent one does, and a paste keystroke that fails only warns, since the text waits on the
// clipboard.
TEST(CloudDictation, FailuresAfterTheRecordingKeepTheAudio) {
  test::TempDir noPaste, noClipboard, noXclip;
  test::writeStub(noPaste.path(), "xdotool", "exit 1");
  test::writeStub(noClipboard.path(), "xclip", "exit 1");
  // The only folder on PATH: the service's client and the history's encoder, no clipboard tool.
  for (const char* tool : {"curl", "ffmpeg"})
    ASSERT_EQ(::symlink(("/usr/bin/" + std::string(tool)).c_str(), noXclip.file(tool).c_str()), 0);
  struct Case {
    std::string name;
    test::FakeService::Reply reply;
    std::string stubs, message, closing;  // closing: the error line ending a failed run
    bool transcriptSaved;
  } cases[] = {
      {"filler replies",
       {.body = "{\"text\":\"um\"}"},
       "",
       "warning: transcription returned degenerate result: um\n",
       "",
       false},
      {"service down",
       {.status = 503, .body = "{\"error\":\"busy\"}"},
       "",
       "error: cloud transcription failed after retries: error.TranscriptionUnavailable\n",
       "error: TranscriptionUnavailable\n",
       false},
      {"clipboard fails",
       {.body = "{\"text\":\"nowhere to go\"}"},
       noClipboard.path(),
       "error: clipboard write failed: error.ClipboardOpenFailed (xclip failed)\n",
       "error: ClipboardOpenFailed\n",
       true},
      {"no clipboard tool",
       {.body = "{\"text\":\"nowhere to go\"}"},
       noXclip.path(),
       "error: clipboard write failed: error.ClipboardOpenFailed (xclip not found)\n",
       "error: ClipboardOpenFailed\n",
       true},
      {"paste fails",
       {.body = "{\"text\":\"kept on the clipboard\"}"},
       noPaste.path(),
       "warning: auto-paste failed: error.PasteFailed (xdotool failed)\n",
       "",
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeService svc;
    svc.script("/transcribe", {c.reply});
    Home home(svc.baseUrl(), true);
    test::EnvChanges extra;
    if (c.stubs == noXclip.path())
      extra.push_back({"PATH", c.stubs});
    else if (!c.stubs.empty())
      extra.push_back({"PATH", c.stubs + ":" + std::getenv("PATH")});
    test::ensureXvfb();
    ASSERT_TRUE(clipboardWriteText("earlier"));
    auto run = recordOnce(home, "Return", extra);
    EXPECT_EQ(run.exit_code, c.closing.empty() ? 0 : 1) << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    if (!c.closing.empty()) {
      EXPECT_TRUE(run.err.ends_with(c.closing)) << run.err;
    }
    auto files = test::listDir(home.history());
    ASSERT_EQ(files.size(), c.transcriptSaved ? 2u : 1u);
    EXPECT_TRUE(files[0].ends_with("-cloud.opus"));
    if (c.stubs == noPaste.path()) {
      EXPECT_EQ(clipboardNow(), "kept on the clipboard");
    } else if (!c.transcriptSaved) {
      EXPECT_FALSE(contains(run.err, "info: result:")) << run.err;
      EXPECT_EQ(clipboardNow(), "earlier");
    }
  }
}

TEST(CloudDictation, NoKeyOrNoMicrophoneEndsWithAnError) {
  // No PulseAudio server at all: only the microphone can notice.
  test::TempDir runtime;
  test::EnvChanges noPulse{{"PULSE_SERVER", "unix:" + runtime.file("none")},
                           {"XDG_RUNTIME_DIR", runtime.path()}};
  Home keyless("http://127.0.0.1:9", false), keyed("http://127.0.0.1:9", true);
  auto env = keyless.env;
  env.insert(env.end(), noPulse.begin(), noPulse.end());
  auto r = runBinary({"--cloud"}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "error: no api_key configured. set api_key in config or use --gui\n"
            "error: NoApiKey\n");

  env = keyed.env;
  env.insert(env.end(), noPulse.begin(), noPulse.end());
  r = runBinary({"-c"}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("info: opening audio (rate=16000)\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "error: Wasapi")) << r.err;
  EXPECT_TRUE(test::listDir(keyed.history()).empty());
}

}  // namespace
}  // namespace orrindal
