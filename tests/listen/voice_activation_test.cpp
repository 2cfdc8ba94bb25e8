// Voice activation: the wake-word text rules, the level gate, and the thread itself over a
// scripted microphone with the stand-in recogniser (its vocabulary rewritten so that it "hears"
// a chosen word): a wake word posts its trigger, the microphone is handed over and taken back,
// the thread stops, and a stress run of the hand-over never sees two captures open.
#include "listen/voice_activation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>

#include "listen/listen_action.h"
#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::contains;

TEST(WakeText, Normalizing) {
  struct Case {
    std::string in;
    std::size_t cap;
    std::string out;
  } cases[] = {
      {"Hey, Orrin!", 256, "hey orrin"},
      {"  42 -- ", 256, ""},
      {"caf\xc3\xa9 OK", 256, "caf ok"},
      {"abc def", 5, "abc d"},
      {"abc def", 4, "abc"},
      {"...Hello   World...", 256, "hello world"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeWakeText(c.in, c.cap), c.out) << c.in;

  struct Phrase {
    std::string text, phrase;
    bool found;
  } phrases[] = {
      {"hey there", "hey", true},  {"heyday", "hey", false}, {"they hey", "hey", true},
      {"oh hey", "hey", true},     {"", "hey", false},       {"hey orrin x", "hey orrin", true},
      {"heyhey hey", "hey", true},
  };
  for (const auto& p : phrases)
    EXPECT_EQ(containsWholePhrase(p.text, p.phrase), p.found) << p.text << " / " << p.phrase;
}

TEST(WakeText, Matching) {
  struct Case {
    std::string heard, wake_words;
    std::optional<VoiceTrigger> trigger;
  } cases[] = {
      {"research and command", "dal, hey", VoiceTrigger::research},
      {"command hey", "dal, hey", VoiceTrigger::command},
      {"hey", "dal, hey", VoiceTrigger::transcribe},
      {"well hey you", "dal, hey", VoiceTrigger::transcribe},
      {"heyday", "dal, hey", std::nullopt},
      {"dally now", "dal, hey", VoiceTrigger::transcribe},
      {"daling", "dal", std::nullopt},
      {"dalmatians", "dal", std::nullopt},  // nine letters
      {"the doll", "hey dal", VoiceTrigger::transcribe},
      {"the doll", "hey", std::nullopt},
      {"orrin", "Hey, Orrin!", VoiceTrigger::transcribe},
      {"orrin", "hey orrin", VoiceTrigger::transcribe},
      {"hey", "\n , \r\n", std::nullopt},
      {"", "dal, hey", std::nullopt},
      {"good morning", "Good   Morning\nother", VoiceTrigger::transcribe},
  };
  for (const auto& c : cases) {
    auto got = matchVoiceTrigger(normalizeWakeText(c.heard, 256), c.wake_words);
    if (c.trigger) {
      ASSERT_TRUE(got) << c.heard << " / " << c.wake_words;
      EXPECT_EQ(*got, *c.trigger) << c.heard;
    } else {
      ASSERT_FALSE(got) << c.heard << " / " << c.wake_words;
      EXPECT_EQ(got.error(), Error::NoTrigger);
    }
  }
}

std::vector<float> level(float v, std::size_t n = 1280) { return std::vector<float>(n, v); }

TEST(WakeGate, CutsUtterances) {
  WakeGate gate(16000);
  EXPECT_EQ(gate.chunk_samples, 1280u);
  EXPECT_EQ(gate.pre_roll_samples, 2880u);
  EXPECT_EQ(gate.min_utterance_samples, 3520u);
  EXPECT_EQ(gate.max_utterance_samples, 35200u);
  WakeGate tiny(10);  // the lower bounds hold at any rate
  EXPECT_EQ(tiny.chunk_samples, 1u);
  EXPECT_EQ(tiny.max_utterance_samples, 22u);

  // Quiet reads fill the pre-roll up to its cap, the newest samples kept.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(gate.feed(level(0.001f * (i + 1))));
  EXPECT_EQ(gate.preRoll().size(), 2880u);
  EXPECT_FLOAT_EQ(gate.preRoll().back(), 0.004f);
  // A short loud read followed by silence: quiet reads only count from 3,520 samples on.
  EXPECT_FALSE(gate.feed(level(0.5f, 320)));
  EXPECT_TRUE(gate.collecting());
  EXPECT_EQ(gate.utterance().size(), 3200u);
  // Each loop below stops at a bound far past its answer: a gate that never cuts fails, not hangs.
  int reads = 0;
  while (reads < 100 && !gate.feed(level(0))) ++reads;
  EXPECT_EQ(reads, 4);  // 3200 + 1280 passes the minimum; the fifth quiet read ends it
  EXPECT_EQ(gate.utterance().size(), 3200u + 5 * 1280);
  gate.reset();

  // Continuous speech is cut by the read that reaches 2.2 s.
  EXPECT_FALSE(gate.feed(level(0.5f)));
  reads = 1;
  while (reads < 1000 && !gate.feed(level(0.5f))) ++reads;
  ASSERT_LT(reads, 1000) << "continuous speech was never cut";
  EXPECT_GE(gate.utterance().size(), 35200u);
  EXPECT_LT(gate.utterance().size(), 35200u + 1280);
}

// A microphone that hands out scripted reads, then silence; every instance counts itself so the
// tests can see how many are open.
struct MicScript {
  std::mutex lock;
  std::vector<std::vector<float>> reads;  // taken front first
  int open_now = 0;
  int max_open = 0;
  int opens = 0;
};

class ScriptMic final : public CaptureBackend {
 public:
  explicit ScriptMic(MicScript& s) : s_(s) {
    std::lock_guard g(s_.lock);
    ++s_.opens;
    s_.max_open = std::max(s_.max_open, ++s_.open_now);
  }
  ~ScriptMic() override {
    std::lock_guard g(s_.lock);
    --s_.open_now;
  }
  Result<> start() override { return {}; }
  void stop() override {}
  std::size_t readyFrames() override {
    std::lock_guard g(s_.lock);
    return s_.reads.empty() ? 1280 : s_.reads.front().size();
  }
  std::size_t read(std::span<float> out) override {
    std::lock_guard g(s_.lock);
    std::vector<float> r = s_.reads.empty() ? std::vector<float>(1280, 0.0f) : s_.reads.front();
    if (!s_.reads.empty()) s_.reads.erase(s_.reads.begin());
    std::size_t n = std::min(out.size(), r.size());
    std::copy_n(r.begin(), n, out.begin());
    return n;
  }

 private:
  MicScript& s_;
};

CaptureOpener scriptedOpener(MicScript& s) {
  return
      [&s](std::uint32_t rate) { return openMicCaptureWith(std::make_unique<ScriptMic>(s), rate); };
}

// The stand-in recogniser, whose every digit token now reads as the word `word`.
std::string hearingModel(const test::TempDir& dir, const std::string& word) {
  namespace fs = std::filesystem;
  std::string folder = dir.file("model-" + word);
  fs::create_directories(folder);
  fs::create_symlink(test::modelPath("asr_length") + "/model.onnx", folder + "/model.onnx");
  std::string vocab;
  for (int d = 0; d < 10; ++d) vocab += "\xE2\x96\x81" + word + " " + std::to_string(d) + "\n";
  vocab += "\xE2\x96\x81 10\n<blk> 11\n";
  test::writeFile(folder + "/vocab.txt", vocab);
  return folder + "/model.onnx";
}

// Speech of about a second: a tone loud enough for the gate, then silence ends it.
void scriptUtterance(MicScript& s) {
  std::lock_guard g(s.lock);
  for (int i = 0; i < 12; ++i) {
    std::vector<float> r(1280);
    for (std::size_t k = 0; k < r.size(); ++k) r[k] = 0.3f * std::sin(0.2f * static_cast<float>(k));
    s.reads.push_back(r);
  }
}

// The thread's hand-overs, looked at every 5 ms.
bool waitFor(const std::function<bool()>& cond, double seconds = 60) {
  return test::waitFor(cond, seconds, 5);
}

TEST(VoiceActivationThread, AWakeWordPostsItsTriggerAndTheMicrophoneIsHandedOver) {
  test::TempDir dir;
  struct Case {
    std::string word;
    VoiceTrigger trigger;
  } cases[] = {{"hey", VoiceTrigger::transcribe}, {"research", VoiceTrigger::research}};
  for (const auto& c : cases) {
    Config config;
    config.voice_activation_enabled = true;
    config.model_path = hearingModel(dir, c.word);
    MicScript mic;
    test::StderrCapture err;
    auto handle = startVoiceActivation(config, scriptedOpener(mic));
    ASSERT_TRUE(handle);
    VoiceActivationState& st = *handle->state;
    ASSERT_TRUE(waitFor([&] { return st.capture_released == 0; })) << err.text();
    scriptUtterance(mic);
    ASSERT_TRUE(waitFor([&] { return st.pending_trigger != 0; })) << err.text();
    EXPECT_EQ(st.pending_trigger.exchange(0), static_cast<std::uint8_t>(c.trigger));
    EXPECT_EQ(st.release_requested, 1);  // set by the thread with the trigger
    ASSERT_TRUE(waitFor([&] { return st.capture_released == 1; }));
    // The daemon's action: the microphone stays free until the action is over.
    ASSERT_TRUE(takeMicFromVoice(st));
    auto own = openMicCaptureWith(std::make_unique<ScriptMic>(mic), 16000);
    ASSERT_TRUE(own) << errorName(own.error());
    closeMicCapture(*own);
    finishMicHandover(st);
    ASSERT_TRUE(waitFor([&] { return st.capture_released == 0; }));  // taken back
    stopVoiceActivation(*handle);
    std::string log = err.text();
    EXPECT_TRUE(contains(log,
                         "info: voice activation listening for transcribe wake words \"dal, hey\" "
                         "plus command/research\n"))
        << log;
    EXPECT_TRUE(contains(log, "info: voice activation matched " +
                                  std::string(voiceTriggerName(c.trigger)) + " from \"" + c.word +
                                  " " + c.word))
        << log;
    EXPECT_EQ(mic.max_open, 1);
    EXPECT_EQ(mic.open_now, 0);
  }
}

TEST(VoiceActivationThread, EndsAtOnceWhenItCannotWork) {
  test::TempDir dir;
  struct Case {
    bool enabled;
    std::optional<std::string> model;
    std::string message;
  } cases[] = {
      {false, std::nullopt, ""},
      {true, std::nullopt, "warning: voice activation disabled: no local model configured\n"},
      {true, dir.file("missing/model.onnx"),
       "warning: voice activation disabled: model init failed: error.OrtFailure\n"},
  };
  for (const auto& c : cases) {
    Config config;
    config.voice_activation_enabled = c.enabled;
    config.model_path = c.model;
    MicScript mic;
    test::StderrCapture err;
    VoiceActivationState st;
    st.capture_released = 0;
    VoiceActivationArgs args{st, config, scriptedOpener(mic)};
    voiceActivationMain(args);  // returns on its own
    std::string log = err.text();
    EXPECT_EQ(st.capture_released, 1);
    EXPECT_EQ(mic.opens, 0);
    if (c.message.empty())
      EXPECT_EQ(log, "");
    else
      EXPECT_TRUE(log.ends_with(c.message)) << log;
  }
}

// The action side and the thread race for the microphone many times over; a second capture
// would show as two scripted microphones open at once (or as CaptureBusy on the action's side).
TEST(VoiceActivationThread, HandOverStress) {
  test::TempDir dir;
  Config config;
  config.voice_activation_enabled = true;
  config.model_path = hearingModel(dir, "nothing");
  MicScript mic;
  test::StderrCapture err;
  auto handle = startVoiceActivation(config, scriptedOpener(mic));
  ASSERT_TRUE(handle);
  VoiceActivationState& st = *handle->state;
  int busy = 0;
  for (int round = 0; round < 200; ++round) {
    // Every fourth round the thread must have taken the microphone back first, so the count of
    // its opens below shows real hand-overs however slow the machine is.
    if (round % 4 == 0) {
      ASSERT_TRUE(waitFor([&] { return st.capture_released == 0; })) << round;
    }
    ASSERT_TRUE(takeMicFromVoice(st));
    auto own = openMicCaptureWith(std::make_unique<ScriptMic>(mic), 16000);
    if (!own)
      ++busy;
    else
      closeMicCapture(*own);
    finishMicHandover(st);
  }
  stopVoiceActivation(*handle);
  err.text();
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(mic.max_open, 1);
  EXPECT_EQ(mic.open_now, 0);
  EXPECT_GT(mic.opens, 50);  // the thread really did take the microphone back in between
}

}  // namespace
}  // namespace orrindal
