// Speaking aloud with the stand-in speech assets: the player chain and its argument lists, the
// tempo chain through real ffmpeg, the fallback speakers and their environment, --say, and the
// engine cache with its idle unload; the real players and system voice with and without a sound
// output.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "assistant/tts/speak.h"
#include "platform/clock.h"
#include "platform/json_writer.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;
using test::BinaryRun;

// How a stub player behaves.
enum class Player { missing, ok, fails, killed, noisy };

std::string playerBody(Player p) {
  switch (p) {
    case Player::ok:
      // Keeps what it was given to play, and the raw speech beside it.
      return "cp \"$last\" \"$RIG/played.wav\"; cp \"${last%.wav}.raw.wav\" \"$RIG/raw.wav\"\n"
             "stat -c %a \"$(dirname \"$last\")\" > \"$RIG/dirmode\"; echo $PPID > \"$RIG/ppid\"";
    case Player::fails: return "exit 1";
    case Player::killed: return "kill -9 $$";
    case Player::noisy: return "head -c 60000 /dev/zero; exit 0";  // past the output cap
    case Player::missing: break;
  }
  return "";
}

// A folder of stub programs that is the whole PATH of the program under test, with the real
// tools linked in where a test wants them; a private TEMP/TMPDIR; a home with a settings file.
class SpeakRig : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    fs::create_directories(tmp());
    fs::create_directories(home() + "/.orrindal");
    assets = test::makeTtsAssets(dir);
  }
  std::string bin() const { return dir.file("bin"); }
  std::string tmp() const { return dir.file("tmp"); }
  std::string home() const { return dir.file("home"); }
  std::string logText() const {
    return test::fileExists(dir.file("log")) ? test::readFile(dir.file("log")) : "";
  }

  // A stub that logs its name and arguments on one line, then does `body` ($last: its last
  // argument, $RIG: the rig's folder).
  void stub(const std::string& name, const std::string& body) const {
    test::writeStub(bin(), name,
                    "PATH=/usr/bin:/bin\nRIG='" + dir.path() +
                        "'\neval last=\\${$#}\n"
                        "echo \"" +
                        name + " $*\" >> \"$RIG/log\"\n" + body);
  }
  void players(Player paplay, Player aplay, Player ffplay) const {
    const std::pair<const char*, Player> all[] = {
        {"paplay", paplay}, {"aplay", aplay}, {"ffplay", ffplay}};
    for (auto& [name, p] : all)
      if (p != Player::missing) stub(name, playerBody(p));
  }
  void linkReal(const std::string& name) const {
    fs::create_symlink("/usr/bin/" + name, bin() + "/" + name);
  }
  // A ffmpeg that logs its arguments and runs the real one.
  void loggingFfmpeg() const { stub("ffmpeg", "exec /usr/bin/ffmpeg \"$@\""); }
  void settings(const std::string& json) const {
    test::writeFile(home() + "/.orrindal/config.json", json);
  }

  BinaryRun say(const std::vector<std::string>& words,
                std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) const {
    std::vector<std::string> args{"--say"};
    args.insert(args.end(), words.begin(), words.end());
    env.insert(
        env.begin(),
        {{"PATH", bin()}, {"HOME", home()}, {"TMPDIR", tmp()}, {"SUPERTONIC_ASSETS", assets}});
    return test::runBinary(args, env);
  }

  // Files and folders of ours left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> ours;
    for (auto& name : test::listDir(tmp()))
      if (name.starts_with("orrindal")) ours.push_back(name);
    return ours;
  }

  test::TempDir dir;
  std::string assets;
};

TEST_F(SpeakRig, PlayersAreTriedInOrderWithTheirArgumentLists) {
  struct Case {
    const char* name;
    Player paplay, aplay, ffplay;
    std::vector<std::string> calls;  // with F standing for the file played
  };
  const std::vector<Case> cases{
      {"paplay plays", Player::ok, Player::ok, Player::ok, {"paplay F"}},
      {"aplay after a failing paplay",
       Player::fails,
       Player::ok,
       Player::ok,
       {"paplay F", "aplay -q F"}},
      {"ffplay when the others are missing",
       Player::missing,
       Player::missing,
       Player::ok,
       {"ffplay -nodisp -autoexit -loglevel error F"}},
      {"killed and noisy players do not count",
       Player::killed,
       Player::noisy,
       Player::ok,
       {"paplay F", "aplay -q F", "ffplay -nodisp -autoexit -loglevel error F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bin());
    fs::create_directories(bin());
    fs::remove(dir.file("log"));
    players(c.paplay, c.aplay, c.ffplay);
    linkReal("ffmpeg");

    auto r = say({"Hello", "**world**"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "info: supertonic: engine ready (CPU)\n");

    // The file played is the private folder's "orrindal-tts-<pid>.wav".
    std::string ppid = test::readFile(dir.file("ppid"));
    ppid.pop_back();
    std::smatch m;
    const std::string log = logText();
    const std::string firstLine = log.substr(0, log.find('\n'));
    ASSERT_TRUE(std::regex_search(firstLine, m, std::regex(" (\\S+)$")));
    const std::string played = m[1];
    EXPECT_TRUE(std::regex_match(played, std::regex(tmp() + "/orrindal-" + ppid +
                                                    "-[A-Za-z0-9]{6}/"
                                                    "orrindal-tts-" +
                                                    ppid + "\\.wav")))
        << played;
    EXPECT_EQ(test::readFile(dir.file("dirmode")), "700\n");

    std::string expected;
    for (const auto& call : c.calls)
      expected += std::regex_replace(call, std::regex("F$"), played) + "\n";
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

TEST_F(SpeakRig, NoWorkingPlayerFallsBackToTheSystemVoice) {
  players(Player::fails, Player::killed, Player::noisy);
  linkReal("ffmpeg");
  stub("espeak-ng", "cp \"$last\" \"$RIG/spoken.txt\"");

  auto r = say({"Hello", "world"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "info: supertonic: engine ready (CPU)\n"
            "warning: native supertonic playback failed: error.ProcessFailed, falling back\n");
  const std::string log = logText();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("espeak-ng -f (\\S+)\n$"))) << log;
  EXPECT_TRUE(std::regex_match(
      std::string(m[1]), std::regex(tmp() + "/orrindal-\\d+-\\w{6}/orrindal-tts-\\d+\\.txt")));
  EXPECT_EQ(test::readFile(dir.file("spoken.txt")), "Hello world");
  EXPECT_TRUE(leftovers().empty());

  // The system voice's own failure is the mode's error.
  stub("espeak-ng", "exit 2");
  r = say({"Hello"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.ends_with("error: TtsCommandFailed\n")) << r.err;
}

// The other half of the native road: an engine that cannot load warns in the synthesis form, and
// nothing is played before the system voice speaks.
TEST_F(SpeakRig, AnEngineThatCannotLoadIsASynthesisFailure) {
  players(Player::ok, Player::ok, Player::ok);
  linkReal("ffmpeg");
  stub("espeak-ng", "cp \"$last\" \"$RIG/spoken.txt\"");
  fs::remove(assets + "/onnx/vocoder.onnx");
  test::writeFile(assets + "/onnx/vocoder.onnx", "not a model");

  auto r = say({"Hello"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      test::hasLine(r.err, "warning: native supertonic failed: error.OrtFailure, falling back"))
      << r.err;
  EXPECT_FALSE(test::contains(r.err, "playback")) << r.err;
  EXPECT_EQ(test::readFile(dir.file("spoken.txt")), "Hello");
  EXPECT_FALSE(test::contains(logText(), "paplay")) << logText();
}

TEST_F(SpeakRig, SpeedSetsTheTempoChain) {
  struct Case {
    std::optional<std::string> speed;
    std::string filter;  // empty: ffmpeg is not run, the raw speech is played unchanged
    double ratio;        // raw samples / played samples
  };
  // The speeds themselves are read and split in tempo_test; here the program's wiring: the
  // variable reaches ffmpeg, and a speed of about 1 plays the speech as it is.
  const std::vector<Case> cases{
      {std::nullopt, "atempo=1.3000", 1.3},
      {" 5\t", "atempo=2.0000,atempo=2.0000,atempo=1.2500", 5},
      {"1.0004", "", 1},
  };
  players(Player::ok, Player::missing, Player::missing);
  loggingFfmpeg();
  const std::vector<std::string> words{"A", "sentence", "long", "enough", "to", "hear", "tempo"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed.value_or("unset"));
    fs::remove(dir.file("log"));
    auto r = say(words, {{"ORRINDAL_TTS_SPEED", c.speed}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string log = logText();
    if (c.filter.empty()) {
      EXPECT_EQ(log.find("ffmpeg"), std::string::npos) << log;
      EXPECT_EQ(test::readFile(dir.file("played.wav")), test::readFile(dir.file("raw.wav")));
    } else {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(
          log, m, std::regex("^ffmpeg -y -loglevel error -i (\\S+) -filter:a (\\S+) (\\S+)\n")))
          << log;
      EXPECT_TRUE(std::string(m[1]).ends_with(".raw.wav"));
      EXPECT_EQ(m[2], c.filter);
      const double raw = static_cast<double>(fs::file_size(dir.file("raw.wav")) - 44);
      const double played = static_cast<double>(fs::file_size(dir.file("played.wav")) - 44);
      EXPECT_NEAR(raw / played, c.ratio, c.ratio * 0.1);
    }
  }

  // Without ffmpeg the speech plays at its own tempo.
  fs::remove(bin() + "/ffmpeg");
  auto r = say(words);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(test::readFile(dir.file("played.wav")), test::readFile(dir.file("raw.wav")));
}

// The fallback speakers without any assets folder (so no warning line is written).
class FallbackRig : public SpeakRig {
 protected:
  BinaryRun sayWithoutAssets(
      const std::vector<std::string>& words,
      std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) const {
    env.push_back({"SUPERTONIC_ASSETS", std::nullopt});
    return say(words, env);
  }
};

TEST_F(FallbackRig, UserCommandGetsTheTextFileAndItsVariables) {
  // The command keeps the text file and its view of the variables; the file is gone afterwards.
  const std::string command = "PATH=/usr/bin:/bin; cd '" + dir.path() +
                              "'; cat \"$ORRINDAL_TTS_TEXT_FILE\" > spoken.txt; "
                              "stat -c %a \"$(dirname \"$ORRINDAL_TTS_TEXT_FILE\")\" > dirmode; "
                              "env | grep ^ORRINDAL_TTS_ | sort > env.txt";
  settings(R"({"tts_command": )" + jsonString(command) +
           R"(, "tts_voice": "", "tts_steps": 7, "tts_language": "AUTO", "language": "DE"})");
  const std::string temp = dir.file("temp");
  fs::create_directories(temp);
  // Trailing slashes and backslashes of TEMP are dropped; TMP is not looked at.
  auto r = sayWithoutAssets({"Hello **world**\r\n"}, {{"TEMP", temp + "/\\/"}, {"TMP", tmp()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  EXPECT_EQ(test::readFile(dir.file("spoken.txt")), "Hello world");
  EXPECT_EQ(test::readFile(dir.file("dirmode")), "700\n");
  const std::string env = test::readFile(dir.file("env.txt"));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(env, m,
                               std::regex("ORRINDAL_TTS_LANGUAGE=DE\nORRINDAL_TTS_STEPS=7\n"
                                          "ORRINDAL_TTS_TEXT_FILE=(" +
                                          temp +
                                          "/orrindal-\\d+-\\w{6}/orrindal-tts-\\d+\\.txt)\n"
                                          "ORRINDAL_TTS_VOICE=\n")))
      << env;
  EXPECT_FALSE(fs::exists(std::string(m[1])));
  EXPECT_TRUE(test::listDir(temp).empty());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(FallbackRig, CommandOutcomesAndTheSystemVoice) {
  stub("espeak-ng", "cp \"$last\" \"$RIG/spoken.txt\"");
  struct Case {
    const char* settings;
    int exit_code;
    std::string closing;  // the last line of standard error
    bool system_voice;
  };
  const std::vector<Case> cases{
      {R"({"tts_command": "exit 3"})", 1, "error: TtsCommandFailed\n", false},
      {R"({"tts_command": "kill -9 $$"})", 1, "error: TtsCommandFailed\n", false},
      {R"({"tts_command": " \t\r\n"})", 0, "", true},
      {R"({})", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    settings(c.settings);
    fs::remove(dir.file("log"));
    auto r = sayWithoutAssets({"hi"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, c.closing);
    EXPECT_EQ(logText().starts_with("espeak-ng -f "), c.system_voice) << logText();
  }
}

TEST_F(FallbackRig, SystemVoiceReadsTheTextFile) {
  // The real espeak-ng with our arguments, told to write its speech to a file instead of a
  // sound device.
  stub("espeak-ng", "exec /usr/bin/espeak-ng -w \"$RIG/voice.wav\" \"$@\"");
  auto r = sayWithoutAssets({"Hello there, this is the system voice speaking."});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(test::fileExists(dir.file("voice.wav")));
  EXPECT_GT(fs::file_size(dir.file("voice.wav")), 44u + 22050u * 2);  // over a second at 22 kHz
}

TEST_F(FallbackRig, SayReadsItsOperandsLiterally) {
  stub("espeak-ng", "cp \"$last\" \"$RIG/spoken.txt\"");
  auto r = sayWithoutAssets({"--help", "-v", "hello"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::readFile(dir.file("spoken.txt")), "--help -v hello");

  // Only markdown and blanks, Unicode blanks and invisible characters too: nothing is spoken,
  // nothing is run.
  for (const char* blank : {" \r\n ", "\u00a0\u3000", "\u200b\ufeff \u2060"}) {
    SCOPED_TRACE(blank);
    fs::remove(dir.file("log"));
    r = sayWithoutAssets({"## **", blank});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(logText(), "");
  }

  // Empty operands only: the usage line.
  r = sayWithoutAssets({"", ""});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: usage: orrindal --say \"text to speak\"\nerror: MissingArg\n");
}

// The real players and the real system voice: with no sound output (no sound server answers and
// ALSA knows no device) speech is the mode's error, whichever speaker was tried last; with the
// private sound server the same programs play and the mode ends well.
TEST_F(FallbackRig, SpeechThatReachesNoSoundOutputIsAnError) {
  // No paplay or aplay: ffplay is the last player of the native road, espeak-ng the fallback.
  for (const char* tool : {"ffplay", "ffmpeg", "espeak-ng"}) linkReal(tool);
  test::writeFile(dir.file("alsa.conf"), "");
  const std::pair<std::string, std::optional<std::string>> noAlsaDevice{"ALSA_CONFIG_PATH",
                                                                        dir.file("alsa.conf")};
  const std::vector<std::pair<std::string, std::optional<std::string>>> noOutput{
      {"PULSE_SERVER", "unix:" + dir.file("nowhere")},
      {"SDL_AUDIODRIVER", std::nullopt},
      noAlsaDevice};
  const std::string failed =
      "warning: native supertonic playback failed: error.ProcessFailed, falling back\n"
      "error: TtsCommandFailed\n";

  auto r = say({"Hello there"}, noOutput);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "info: supertonic: engine ready (CPU)\n" + failed);
  r = sayWithoutAssets({"Hello there"}, noOutput);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: TtsCommandFailed\n");
  EXPECT_TRUE(leftovers().empty());

  test::ensurePulse();
  r = say({"Hello there"}, {noAlsaDevice});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "info: supertonic: engine ready (CPU)\n");
  r = sayWithoutAssets({"Hello there"}, {noAlsaDevice});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(SpeakLanguage, ChoiceFollowsTheSettingAndTheHint) {
  struct Case {
    std::string_view setting, hint, want;
  };
  const Case cases[] = {
      {"AUTO", "DE", "DE"}, {"auto", "xx", "en"}, {"auto", "deu", "en"},  {"", "ja", "ja"},
      {"", "", "en"},       {"Fr", "de", "Fr"},   {"french", "de", "en"}, {"vi", "", "vi"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseTtsLanguage(c.setting, c.hint), c.want) << c.setting << " / " << c.hint;
}

// The engine cache, in this process: reuse, reload on another folder, idle unload.
class EngineCache : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    test::writeStub(bin, "paplay", "exit 0");
    fs::create_symlink("/usr/bin/ffmpeg", bin + "/ffmpeg");
    config.tts_assets_dir = first;
  }
  void TearDown() override {
    auto& cache = ttsEngineCache();
    std::lock_guard lock(cache.lock);
    if (cache.loaded) releaseTtsEngine(cache.engine);
    cache.loaded = false;
  }
  bool loaded() {
    auto& cache = ttsEngineCache();
    std::lock_guard lock(cache.lock);
    return cache.loaded;
  }
  void idleFor(std::int64_t ms) {
    auto& cache = ttsEngineCache();
    std::lock_guard lock(cache.lock);
    cache.last_use_ms = nowMillis() - ms;
  }

  test::TempDir dir, otherDir;
  std::string bin = dir.file("bin");
  std::string first = test::makeTtsAssets(dir);
  std::string second = test::makeTtsAssets(otherDir);
  test::ScopedEnv path{"PATH", bin};
  test::ScopedEnv tmpdir{"TMPDIR", dir.path()};
  Config config;
};

TEST_F(EngineCache, LoadsOnceAndReloadsForAnotherFolder) {
  std::string err;
  {
    test::StderrCapture capture;
    EXPECT_TRUE(speakText(config, "one", "en"));
    EXPECT_TRUE(speakText(config, "two", "en"));
    config.tts_assets_dir = second;
    EXPECT_TRUE(speakText(config, "three", "en"));
    EXPECT_TRUE(speakText(config, "four", "en"));
    err = capture.text();
  }
  EXPECT_EQ(err, "info: supertonic: engine ready (CPU)\ninfo: supertonic: engine ready (CPU)\n");
  auto& cache = ttsEngineCache();
  std::lock_guard lock(cache.lock);
  EXPECT_EQ(cache.engine.assets_dir, second);
}

TEST_F(EngineCache, IdleUnloadHonoursTheLimit) {
  struct Case {
    std::optional<std::string> secs;
    std::int64_t idle_ms;
    bool unloaded;
  };
  // The idle time only grows between idleFor and the check, so a case that keeps the engine stays
  // ten seconds below its limit: a stalled test thread must not turn it into one that unloads.
  // The limit's parsing is checked to the millisecond in the listen daemon's tests.
  const std::vector<Case> cases{
      {"30", 20'000, false},     {" 30\n", 31'000, true},        {"0", 10'000'000, false},
      {"-5", 10'000'000, false}, {std::nullopt, 170'000, false}, {std::nullopt, 181'000, true},
      {"soon", 170'000, false},  {"soon", 181'000, true},        {"", 181'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secs.value_or("unset") + " after " + std::to_string(c.idle_ms));
    if (!loaded()) {
      ASSERT_TRUE(speakText(config, "again", "en"));
    }
    test::ScopedEnv limit("ORRINDAL_TTS_IDLE_UNLOAD_SECS", c.secs);
    test::StderrCapture capture;
    idleFor(c.idle_ms);
    unloadIdleTtsEngine();
    EXPECT_EQ(!loaded(), c.unloaded);
    EXPECT_EQ(capture.text(), c.unloaded ? "info: supertonic: engine unloaded after idle\n" : "");
  }
}

TEST_F(EngineCache, IdleUnloadNeverWaitsForABusyEngine) {
  ASSERT_TRUE(speakText(config, "hello", "en"));
  idleFor(10'000'000);
  test::ScopedEnv limit("ORRINDAL_TTS_IDLE_UNLOAD_SECS", "1");
  auto& cache = ttsEngineCache();
  {
    std::unique_lock busy(cache.lock);
    std::atomic<bool> returned{false};
    std::thread daemon([&] {
      unloadIdleTtsEngine();
      returned = true;
    });
    // It returns although the lock is held; one that waits for the lock goes on once the lock is
    // let go, and the test fails instead of hanging.
    EXPECT_TRUE(test::waitFor([&] { return returned.load(); }, 60))
        << "the idle unload waited for the engine's lock";
    busy.unlock();
    daemon.join();
    EXPECT_TRUE(cache.loaded);
  }
  // A real idle second, counted from a fresh use: the engine goes once it has passed, and not
  // before (the time is read after each try, so a slow machine cannot make a late unload look
  // early).
  const std::int64_t fresh = nowMillis();
  idleFor(0);
  std::int64_t unloadedBy = 0;
  ASSERT_TRUE(test::waitFor(
      [&] {
        unloadIdleTtsEngine();
        unloadedBy = nowMillis();
        return !loaded();
      },
      test::kStartSeconds))
      << "the engine was never unloaded after its idle second";
  EXPECT_GE(unloadedBy - fresh, 1000);
}

}  // namespace
}  // namespace orrindal
