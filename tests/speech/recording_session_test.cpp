// The owner of one recording (capture, window, history entry) and what it promises the five
// recording procedures: whatever way a run ends, nothing of it is held afterwards, so one process
// can run them again and again. Windows are scripted (virtual frames and keys); the procedures
// record from the private PulseAudio daemon and talk to the fake service.
#include "speech/recording_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/clipboard.h"
#include "assistant/command_mode.h"
#include "assistant/conversation_turn.h"
#include "assistant/research.h"
#include "gfx/gfx_test_support.h"
#include "speech/cloud_dictation.h"
#include "speech/local_dictation.h"
#include "speech/overlay.h"
#include "tests/support/scripted_mic.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace orrindal {
namespace {

using gfx::InputScript;

// Whether a capture could be opened now (the one-capture slot is free); the probe is closed again.
bool captureSlotFree() {
  auto probe = openMicCaptureWith(std::make_unique<test::ScriptedMic>(), 16000);
  return probe.has_value();
}

bool windowOpen() { return gfx::windowState().ready; }

// The history folder's file names with `ext` as their extension.
std::vector<std::string> filesWithExt(const std::string& dir, const std::string& ext) {
  std::vector<std::string> out;
  for (const std::string& name : test::listDir(dir))
    if (fs::path(name).extension() == ext) out.push_back(name);
  return out;
}

std::size_t openFileDescriptors() { return test::listDir("/proc/self/fd").size(); }

class RecordingSessionTest : public testing::Test {
 protected:
  void SetUp() override { config_.audio_history_dir = dir_.file("history"); }
  void TearDown() override {
    gfx::setFrameHook(nullptr);
    gfx::useRealPlatform();
  }
  test::TempDir dir_;
  Config config_;
};

TEST_F(RecordingSessionTest, ReleaseClosesTheWindowCompressesTheEntryAndFreesTheCapture) {
  gfx::useScriptedPlatform();
  auto [capture, mic] = test::openScriptedCapture(16000);
  auto started = startRecordingSession(std::move(capture));
  ASSERT_TRUE(started);
  EXPECT_EQ(mic->starts, 1);
  EXPECT_FALSE(captureSlotFree());

  const std::vector<float> audio(8000, 0.25f);
  mic->ring.write(audio.data(), audio.size());
  EXPECT_TRUE(started->openWindow(openRecordingOverlay));
  EXPECT_TRUE(windowOpen());
  started->stop();  // takes what the window never drained
  EXPECT_EQ(started->samples().size(), audio.size());
  started->saveToHistory(config_, "cloud");
  ASSERT_FALSE(started->historyStem().empty());
  EXPECT_EQ(filesWithExt(dir_.file("history"), ".wav").size(), 1u);

  // Moving hands everything over: the moved-from owner releases nothing.
  RecordingSession session = std::move(*started);
  started->release();
  EXPECT_TRUE(windowOpen());
  EXPECT_FALSE(captureSlotFree());
  EXPECT_EQ(filesWithExt(dir_.file("history"), ".wav").size(), 1u);

  session.release();
  EXPECT_FALSE(windowOpen());
  EXPECT_TRUE(captureSlotFree());
  EXPECT_TRUE(filesWithExt(dir_.file("history"), ".wav").empty());
  EXPECT_EQ(filesWithExt(dir_.file("history"), ".opus").size(), 1u);
  session.release();  // a second release finds nothing to do
  EXPECT_EQ(filesWithExt(dir_.file("history"), ".opus").size(), 1u);
}

TEST_F(RecordingSessionTest, AFailedStartHoldsNothing) {
  auto [capture, mic] = test::openScriptedCapture(16000);
  mic->refuseStart = true;
  auto started = startRecordingSession(std::move(capture));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), Error::WasapiStartFailed);
  EXPECT_TRUE(captureSlotFree());
}

// Each procedure runs several times in this one process, its recording accepted (with a tone
// played into the microphone) or cancelled; every run must leave no window, a free capture slot,
// no uncompressed recording and no more open files than the runs before it.
TEST_F(RecordingSessionTest, ProceduresRunAgainAndAgainInOneProcessHoldNothingAfterwards) {
  test::ensureXvfb();  // the clipboard and the paste key
  test::ensurePulse();
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"note this down\"}"}});
  svc.script("/command", {{.body = "{\"result\":\"noted\"}"}});
  svc.script("/conversation/respond", {{.body = "not json"}});
  test::ScopedEnv home("HOME", dir_.path());
  test::ScopedEnv no_profile("USERPROFILE", std::nullopt);
  // The research agent: a stub that answers at once, found first also by the login shell the
  // agent runs under (which sets PATH afresh, then reads the home's .profile).
  fs::create_directories(dir_.file("bin"));
  test::writeStub(dir_.file("bin"), "codex", "exit 0");
  test::writeFile(dir_.file(".profile"), "PATH=\"" + dir_.file("bin") + ":$PATH\"\nexport PATH\n");
  test::ScopedEnv path("PATH", dir_.file("bin") + ":" + std::getenv("PATH"));
  fs::create_directories(dir_.file("model"));
  fs::copy_file(test::modelPath("asr_blank.onnx"), dir_.file("model/model.onnx"));
  test::writeFile(dir_.file("model/vocab.txt"), "a 0\nb 1\nc 2\n\xe2\x96\x81noted 3\n");

  config_.api_url = svc.baseUrl();
  config_.api_key = "sk-session";
  config_.mode = TranscriptionMode::cloud;
  config_.model_path = dir_.file("model/model.onnx");
  const std::string tone = dir_.file("tone.wav");
  test::writeSineWav(tone, 48'000, 0.4, 440, 0.5);
  ASSERT_TRUE(clipboardWriteText("the selected text"));

  struct Procedure {
    const char* name;
    std::function<bool()> run;  // whether it ended without an error
  };
  const std::vector<Procedure> procedures{
      {"cloud dictation", [&] { return runCloudDictation(config_).has_value(); }},
      {"local dictation", [&] { return runLocalDictation(config_).has_value(); }},
      {"command", [&] { return runCommandMode(config_).has_value(); }},
      {"research", [&] { return runResearch(config_, ResearchWorker::wait).has_value(); }},
      {"conversation turn", [&] { return runConversationTurn(config_, "sk-session").has_value(); }},
  };

  std::optional<std::size_t> fdsAfterFirstRound;
  for (int round = 0; round < 2; ++round) {
    for (const Procedure& p : procedures) {
      for (int key : {KEY_ENTER, KEY_ESCAPE}) {
        SCOPED_TRACE(testing::Message()
                     << p.name << (key == KEY_ENTER ? ", accepted" : ", cancelled") << ", round "
                     << round);
        // Frame 1 is the window's first; the key arrives after frame 3. An accepted recording
        // holds a tone: frame 1 waits until the capture runs and the tone has been played out.
        gfx::useScriptedPlatform(InputScript().at(3).tap(key));
        gfx::setFrameHook([&, key](long frame) {
          if (frame != 1 || key != KEY_ENTER) return;
          EXPECT_TRUE(test::waitFor(test::captureRunning, 60));
          EXPECT_TRUE(test::playIntoMicAndWait(tone));
        });
        test::StderrCapture log;
        const bool ok = p.run();
        const std::string said = log.text();
        gfx::setFrameHook(nullptr);

        // Only the conversation's accepted turn fails here: the service's reply is no JSON.
        EXPECT_EQ(ok, !(key == KEY_ENTER && std::string(p.name) == "conversation turn")) << said;
        EXPECT_FALSE(windowOpen()) << said;
        EXPECT_TRUE(captureSlotFree()) << said;
        EXPECT_EQ(filesWithExt(dir_.file("history"), ".wav"), std::vector<std::string>{}) << said;
        if (fdsAfterFirstRound) {
          EXPECT_EQ(openFileDescriptors(), *fdsAfterFirstRound) << said;
        }
      }
    }
    if (!fdsAfterFirstRound) fdsAfterFirstRound = openFileDescriptors();
  }
  // Every accepted recording was kept, compressed.
  EXPECT_EQ(filesWithExt(dir_.file("history"), ".opus").size(), 2 * procedures.size());
}

}  // namespace
}  // namespace orrindal
