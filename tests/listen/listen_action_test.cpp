// The listen actions: the framing lines, the microphone hand-over (including a voice thread that
// never lets go), the failures that end an action early, the windows run as actions, and one
// daemon end to end: the real program under Xvfb with the virtual microphone, the fake service
// and a stub keystroke program, dictating through a trigger file.
#include "listen/listen_action.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gfx/gfx_test_support.h"
#include "listen/listen_daemon.h"
#include "listen/snippets_log.h"
#include "platform/process.h"
#include "speech/cloud_transcribe.h"
#include "tests/support/hanging_tool.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using gfx::InputScript;
using test::contains;

// A home folder and stub clipboard / keystroke programs; the clipboard is the file "clip".
struct ActionHome {
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv home{"HOME", dir.path()};
  test::ScopedEnv profile{"USERPROFILE", std::nullopt};
  test::ScopedEnv path{"PATH", bin.path() + ":" + std::string(std::getenv("PATH"))};
  ActionHome() {
    test::writeStub(bin.path(), "xclip",
                    "if [ \"$3\" = -i ]; then cat > '" + bin.file("clip") + "'; else [ -f '" +
                        bin.file("clip") + "' ] || exit 1; cat '" + bin.file("clip") + "'; fi");
    test::writeStub(bin.path(), "xdotool", "exit 0");
  }
};

TEST(ListenAction, WindowsRunBetweenTheFramingLines) {
  ActionHome h;
  for (ListenAction a : {ListenAction::history, ListenAction::snippets}) {
    gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ESCAPE));
    test::StderrCapture err;
    runListenAction(Config{}, nullptr, a);
    std::string log = err.text();
    std::string name(listenActionName(a));
    EXPECT_TRUE(log.starts_with("info: action start: " + name + "\n")) << log;
    EXPECT_TRUE(log.ends_with("info: action done: " + name + "\n")) << log;
    EXPECT_TRUE(contains(log, "info: overlay window ready\n")) << log;
  }
}

TEST(ListenAction, FailuresBeforeAnyRecording) {
  ActionHome h;  // no clipboard text, no api_key
  struct Case {
    ListenAction action;
    std::string lines;
  } cases[] = {
      {ListenAction::command, "error: command failed: error.ClipboardFailed\n"},
      {ListenAction::conversation,
       "error: no api_key configured for conversation mode\n"
       "error: conversation failed: error.NoApiKey\n"},
  };
  for (const auto& c : cases) {
    test::StderrCapture err;
    runListenAction(Config{}, nullptr, c.action);
    std::string name(listenActionName(c.action));
    EXPECT_EQ(err.text(),
              "info: action start: " + name + "\n" + c.lines + "info: action done: " + name + "\n");
  }
}

// A recording window that cannot open is a failure of the action, not a cancel by the user.
TEST(ListenAction, ARecordingWindowThatCannotOpenFailsTheAction) {
  test::ensurePulse();
  ActionHome h;
  test::writeFile(h.bin.file("clip"), "selected");  // the command action's selected text
  struct Case {
    ListenAction action;
    std::string line;
  } cases[] = {
      {ListenAction::transcribe, "error: transcribe failed: error.WindowInitFailed\n"},
      {ListenAction::command, "error: command failed: error.WindowInitFailed\n"},
  };
  for (const auto& c : cases) {
    gfx::useScriptedPlatform({}, {.failOpen = true});
    test::StderrCapture err;
    runListenAction(Config{}, nullptr, c.action);
    std::string log = err.text();
    EXPECT_TRUE(contains(log, "error: overlay window init failed\n" + c.line)) << log;
    EXPECT_FALSE(contains(log, "cancelled")) << log;
  }
  gfx::useRealPlatform();
}

// Runs a recording action on a scripted window over the real microphone and returns its
// messages. Once the capture runs the tone is played into the microphone; Enter follows once it
// has been played out, so the recording holds it however slowly the machine runs. Enter is
// pressed on every later frame until the window is gone: a frame that only draws the window's
// first look takes no keys. `played` tells whether the tone went in.
std::string runRecorded(const Config& config, ListenAction action, const std::string& tone,
                        bool& played) {
  gfx::useScriptedPlatform();
  played = false;
  gfx::setFrameHook([&](long frame) {
    if (!played)
      played = test::waitFor([] { return test::captureRunning(); }, 120) &&
               test::playIntoMicAndWait(tone);
    gfx::addScriptedInput(InputScript().at(frame + 1).tap(KEY_ENTER));
  });
  test::StderrCapture err;
  runListenAction(config, nullptr, action);
  gfx::setFrameHook(nullptr);
  gfx::useRealPlatform();
  return err.text();
}

// After a real recording, a service that heard only filler words ends the command quietly with
// the filler warning; one that gives no text at all fails the transcription. Neither asks for a
// command, so the selected text stays on the clipboard.
TEST(ListenAction, TheCommandActionTellsFillerWordsFromAServiceThatIsDown) {
  test::ensurePulse();
  ActionHome h;
  std::string tone = h.dir.file("tone.wav");
  test::writeSineWav(tone, 48'000, 1.0, 440, 0.5);
  struct Case {
    std::string name;
    test::FakeService::Reply transcribe_reply;  // every attempt gets it
    std::string line;
  } cases[] = {
      {"only filler words",
       {.body = R"({"text":"um"})"},
       "warning: transcription returned degenerate result: um\n"},
      {"service down",
       {.status = 500, .body = R"({"error":"unavailable"})"},
       "error: command transcribe failed: error.TranscriptionUnavailable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeService svc;
    svc.script("/transcribe", {c.transcribe_reply});
    svc.script("/command", {{.body = R"({"result":"never asked"})"}});
    test::writeFile(h.bin.file("clip"), "selected");
    Config config;
    config.api_url = svc.baseUrl();
    config.api_key = "sk-listen";
    bool played = false;
    std::string log = runRecorded(config, ListenAction::command, tone, played);
    ASSERT_TRUE(played) << log;
    EXPECT_TRUE(log.ends_with(c.line + "info: action done: command\n")) << log;
    std::size_t transcribe_posts = 0, command_posts = 0;
    for (const auto& r : svc.requests()) {
      if (r.path == "/transcribe") {
        ++transcribe_posts;
        EXPECT_FALSE(r.body.empty()) << "the tone never reached the service";
      }
      if (r.path == "/command") ++command_posts;
    }
    EXPECT_EQ(transcribe_posts, std::size_t{kCloudTranscribeAttempts});
    EXPECT_EQ(command_posts, 0u);
    EXPECT_EQ(test::readFile(h.bin.file("clip")), "selected");
    if (c.line.starts_with("warning:")) {
      EXPECT_FALSE(contains(log, "error:")) << log;
    }
  }
}

// The transcribe action says where its text went: pasted, or, when the keystroke failed, left
// on the clipboard after the fallback's warning (never "paste complete" then).
TEST(ListenAction, TheTranscribeActionSaysWhetherItPastedOrOnlyCopied) {
  test::ensurePulse();
  ActionHome h;
  std::string tone = h.dir.file("tone.wav");
  test::writeSineWav(tone, 48'000, 1.0, 440, 0.5);
  struct Case {
    std::string name, keystroke, lines, absent;
  } cases[] = {
      {"pasted", "exit 0", "info: paste complete\n", "not pasted"},
      {"keystroke failed", "exit 1",
       "warning: paste failed: error.PasteFailed (xdotool failed), falling back to clipboard only\n"
       "info: text is on the clipboard, not pasted\n",
       "paste complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeService svc;
    svc.script("/transcribe", {{.body = R"({"text":"spoken words"})"}});
    test::writeStub(h.bin.path(), "xdotool", c.keystroke);
    Config config;
    config.mode = TranscriptionMode::cloud;
    config.api_url = svc.baseUrl();
    config.api_key = "sk-listen";
    bool played = false;
    std::string log = runRecorded(config, ListenAction::transcribe, tone, played);
    ASSERT_TRUE(played) << log;
    EXPECT_TRUE(contains(log, "info: typing: spoken words\n" + c.lines)) << log;
    EXPECT_FALSE(contains(log, c.absent)) << log;
    EXPECT_EQ(test::readFile(h.bin.file("clip")), "spoken words");
  }
}

// The command action pastes its result: a keystroke that fails or never ends (the daemon ends
// it) warns, naming xdotool, and leaves the result on the clipboard.
TEST(ListenAction, TheCommandActionWarnsWhenItsKeystrokeFails) {
  test::ensurePulse();
  ActionHome h;
  std::string tone = h.dir.file("tone.wav");
  test::writeSineWav(tone, 48'000, 1.0, 440, 0.5);
  struct Case {
    std::string name;
    bool hangs;
    std::string warning;
  } cases[] = {
      {"keystroke failed", false,
       "warning: paste failed: error.PasteFailed (xdotool failed), falling back to clipboard "
       "only\n"},
      {"keystroke never ends", true,
       "warning: paste failed: error.Timeout (xdotool did not finish), falling back to clipboard "
       "only\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeService svc;
    svc.script("/transcribe", {{.body = R"({"text":"shout it"})"}});
    svc.script("/command", {{.body = R"({"result":"SELECTED"})"}});
    test::writeFile(h.bin.file("clip"), "selected");
    std::optional<test::HangingTool> hang;
    if (c.hangs)
      hang.emplace(h.bin.path(), "xdotool");
    else
      test::writeStub(h.bin.path(), "xdotool", "exit 1");
    Config config;
    config.api_url = svc.baseUrl();
    config.api_key = "sk-listen";
    bool played = false;
    std::string log;
    auto act = [&] { log = runRecorded(config, ListenAction::command, tone, played); };
    if (hang) {
      EXPECT_TRUE(test::endsWhileToolHangs(*hang, act)) << "a hanging xdotool held the action";
      EXPECT_TRUE(test::waitFor([&] { return !hang->anyWaiting(); }, test::kStartSeconds));
    } else {
      act();
    }
    ASSERT_TRUE(played) << log;
    EXPECT_TRUE(contains(log, "info: command result: SELECTED\n" + c.warning)) << log;
    EXPECT_EQ(test::readFile(h.bin.file("clip")), "SELECTED");
  }
}

TEST(ListenAction, AVoiceThreadThatKeepsTheMicrophoneIsReportedNotShared) {
  ActionHome h;
  VoiceActivationHandle voice;
  voice.state = std::make_unique<VoiceActivationState>();
  voice.state->capture_released = 0;  // a thread that never lets go
  test::StderrCapture err;
  runListenAction(Config{}, &voice, ListenAction::transcribe);
  EXPECT_EQ(err.text(),
            "warning: voice activation did not release capture in time\n"
            "info: action start: transcribe\n"
            "error: transcribe failed: error.CaptureBusy\n"
            "info: action done: transcribe\n");
  EXPECT_EQ(voice.state->release_requested, 0);  // cleared when the action is over

  // A thread that has ended (capture_released 1) hands the microphone over as asked; the request
  // is up meanwhile.
  voice.state->capture_released = 1;
  gfx::useScriptedPlatform(InputScript().at(2).tap(KEY_ESCAPE));
  bool requested_during = false;
  gfx::setFrameHook([&](long) { requested_during = voice.state->release_requested == 1; });
  test::StderrCapture err2;
  runListenAction(Config{}, &voice, ListenAction::history);
  gfx::setFrameHook(nullptr);
  EXPECT_TRUE(requested_during);
  EXPECT_EQ(voice.state->release_requested, 0);
  EXPECT_FALSE(contains(err2.text(), "warning:")) << err2.text();
}

// The daemon's program with its standard error in a file the test reads while it runs.
struct DaemonProcess {
  test::TempDir logs;
  Child child;
  std::string errPath = logs.file("err.log");
  DaemonProcess(const std::string& home, const std::string& path_prefix) {
    RunOptions opts;
    opts.env = {{"HOME", home}, {"PATH", path_prefix + ":" + std::string(std::getenv("PATH"))}};
    auto c =
        Child::spawn({"sh", "-c", "exec \"$0\" --listen 2>\"$1\"", test::binaryPath(), errPath},
                     {.stdin_pipe = false, .stdout_pipe = false, .stderr_null = true}, opts);
    if (c) child = std::move(*c);
  }
  std::string log() const { return test::fileExists(errPath) ? test::readFile(errPath) : ""; }
  bool waitLog(const std::string& needle, double seconds = test::kStartSeconds) const {
    return test::waitFor([&] { return contains(log(), needle); }, seconds);
  }
};

TEST(ListenDaemonProgram, ATriggerFileDictatesIntoTheFocusedWindow) {
  test::ensureXvfb();
  test::ensurePulse();
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"dictated by trigger\"}"}});
  test::TempDir home, bin, sounds;
  home.write(".orrindal/config.json", "{\"mode\":\"cloud\",\"api_url\":\"" + svc.baseUrl() +
                                          "\",\"api_key\":\"sk-listen\"}");
  std::filesystem::create_directories(home.file(".cache"));
  test::writeStub(bin.path(), "xdotool", "echo \"$@\" >> '" + bin.file("keys") + "'");
  std::string tone = sounds.file("tone.wav");
  test::writeSineWav(tone, 48'000, 1.0, 440, 0.5);

  DaemonProcess daemon(home.path(), bin.path());
  ASSERT_TRUE(daemon.child.running());
  const std::string listening = "info: listening for trigger files: ";
  ASSERT_TRUE(daemon.waitLog("falling back to trigger files\n" + listening)) << daemon.log();
  test::writeFile(home.file(".cache/orrindal-trigger"), "");
  auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window) << daemon.log();
  // The tone goes in once the capture is live and has been played out before Enter, so the
  // recording holds it however slowly the machine runs.
  ASSERT_TRUE(test::waitFor([] { return test::captureRunning(); }, 120)) << daemon.log();
  ASSERT_TRUE(test::playIntoMicAndWait(tone));
  // Keys sent while the window is still mapping can be lost: press until the action has ended.
  ASSERT_TRUE(test::repeatUntil([&] { test::pressKey(*window, "Return"); },
                                [&] { return contains(daemon.log(), "info: captured "); }))
      << daemon.log();
  ASSERT_TRUE(daemon.waitLog("info: action done: transcribe\n")) << daemon.log();
  std::string log = daemon.log();
  EXPECT_TRUE(
      contains(log, "info: trigger file action: transcribe\ninfo: action start: transcribe\n"))
      << log;
  EXPECT_TRUE(contains(log, "info: typing: dictated by trigger\ninfo: paste complete\n")) << log;
  EXPECT_FALSE(test::fileExists(home.file(".cache/orrindal-trigger")));
  EXPECT_EQ(test::readFile(bin.file("keys")), "key --clearmodifiers ctrl+v\n");
  auto clip = runCollect({"xclip", "-selection", "clipboard", "-o"}, test::toolRun());
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->out, "dictated by trigger");
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].body.empty());
  // The snippet, and the history entry with its transcript and compressed audio.
  auto snippets = loadSnippets(home.file(".orrindal/snippets.jsonl"));
  ASSERT_TRUE(snippets);
  ASSERT_FALSE(snippets->empty());
  EXPECT_EQ(snippets->front().text, "dictated by trigger");
  EXPECT_EQ(snippets->front().kind, SnippetKind::transcribe);
  auto files = test::listDir(home.file(".orrindal/audio-history"));
  ASSERT_EQ(files.size(), 2u) << log;
  EXPECT_TRUE(files[0].ends_with("-transcribe.opus")) << files[0];
  EXPECT_TRUE(files[1].ends_with("-transcribe.txt")) << files[1];
}

}  // namespace
}  // namespace orrindal
