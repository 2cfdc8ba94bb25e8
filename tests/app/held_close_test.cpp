// Input that comes with a close request, end to end: the built program under Xvfb, held with
// SIGSTOP while the close request (the window system's or the exit key) and other input go into
// its X queue, so that it takes them all in one poll. What came before the request is acted on,
// what came after it is not, whether a window reads the event queue or the key state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "listen/snippets_log.h"
#include "platform/process.h"
#include "tests/support/held_program.h"
#include "tests/support/test_support.h"
#include "tests/support/window_program.h"
#include "tests/workspace/workspace_run.h"

namespace orrindal {
namespace {

using test::contains;

// The window's process, stopped, gets `input` (xdotool arguments, sent through XTEST to the
// window with the keyboard focus) after the window system's close request when `closeFirst`.
bool sendHeld(const std::string& window, bool closeFirst, const std::vector<std::string>& input) {
  const int pid = test::windowPid(window);
  if (pid <= 0 || !test::waitViewable(window)) return false;
  std::vector<std::string> args{"windowfocus", "--sync", window};
  args.insert(args.end(), input.begin(), input.end());
  return test::sendWhileHeld(
      pid, [&] { return (!closeFirst || test::sendCloseRequest(window)) && test::xdotool(args); });
}

// `--cloud`: speech recorded, then the window closed by the window system and Enter pressed while
// the program could not take either. The close came first: the recording ends cancelled, nothing
// is sent, saved or pasted, although Enter reached the window in the same poll.
TEST(HeldClose, ARecordingClosedBeforeEnterEndsCancelled) {
  test::ensureXvfb();
  test::ensurePulse();
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"words\"}"}});
  test::TempDir home, sounds;
  home.write(".orrindal/config.json",
             "{\"api_url\":\"" + svc.baseUrl() + "\",\"api_key\":\"sk-dictation\"}");
  const std::string tone = sounds.file("tone.wav");
  test::writeSineWav(tone, 48'000, 1.5, 440, 0.5);
  test::ProgramRun run({"--cloud"}, {{"HOME", home.path()}});
  auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window) << "no recording window\n" << run.wait().err;
  ASSERT_TRUE(test::waitFor([] { return test::captureRunning(); }, 90)) << "no capture";
  bool played = false;
  for (int attempt = 0; attempt < 3 && !played; ++attempt) played = test::playIntoMicAndWait(tone);
  ASSERT_TRUE(played) << "the speech was never played";
  ASSERT_TRUE(sendHeld(*window, true, {"key", "Return"}));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.err.ends_with("info: cancelled\n")) << result.err;
  EXPECT_FALSE(contains(result.err, "info: result")) << result.err;
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_TRUE(test::listDir(home.file(".orrindal/audio-history")).empty());
}

// `--cloud`: the window resized again and again as soon as it shows (down to a pixel and back),
// then closed once. On a busy machine all of it can reach the program before its loop first asks
// whether to close (while it draws the window's first frames): that one request still ends the
// recording, cancelled.
TEST(HeldClose, ARecordingWindowResizedThenClosedOnceEndsCancelled) {
  test::ensureXvfb();
  test::ensurePulse();
  test::TempDir home;
  home.write(".orrindal/config.json",
             "{\"api_url\":\"http://127.0.0.1:" + std::to_string(test::closedPort()) +
                 "\",\"api_key\":\"sk-dictation\"}");
  test::ProgramRun run({"--cloud"}, {{"HOME", home.path()}});
  auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window) << "no recording window\n" << run.wait().err;
  const char* sizes[][2] = {{"621", "347"}, {"582", "828"}, {"10", "100"},   {"2", "2"},
                            {"330", "5"},   {"330", "380"}, {"200", "800"},  {"789", "856"},
                            {"3", "1366"},  {"1", "1366"},  {"1275", "287"}, {"1", "350"},
                            {"330", "300"}, {"3", "3"},     {"900", "650"}};
  for (const auto& size : sizes)
    EXPECT_TRUE(test::xdotool({"windowsize", *window, size[0], size[1]}));
  ASSERT_TRUE(test::sendCloseRequest(*window));
  // A lost request leaves the window recording until the run's own limit kills it.
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.err.ends_with("info: cancelled\n"))
      << "one close request did not end the recording\n"
      << result.err;
  EXPECT_TRUE(test::listDir(home.file(".orrindal/audio-history")).empty());
}

// `--cloud`: Enter pressed the moment the recording window shows, while the program still draws
// the window's first frames and before its loop first looks at the keys: the key waits for that
// look, and the recording ends and is transcribed.
TEST(HeldClose, EnterPressedAsTheRecordingWindowShowsEndsTheRecording) {
  test::ensureXvfb();
  test::ensurePulse();
  test::FakeService svc;
  svc.script("/transcribe", {{.body = "{\"text\":\"words\"}"}});
  test::TempDir home;
  home.write(".orrindal/config.json",
             "{\"api_url\":\"" + svc.baseUrl() + "\",\"api_key\":\"sk-dictation\"}");
  test::ProgramRun run({"--cloud"}, {{"HOME", home.path()}});
  auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window) << "no recording window\n" << run.wait().err;
  ASSERT_TRUE(test::waitViewable(*window) && test::pressKey(*window, "Return"));
  // A lost key leaves the window recording until the run's own limit kills it.
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "info: recorded ")) << "Enter did not end the recording\n"
                                                       << result.err;
  EXPECT_TRUE(contains(result.err, "info: result: words\n")) << result.err;
}

// `--snippets`: a click in the window, Enter, then Esc (the exit key) while the program could not
// take them. The click ends its frame's input and moves the rest to the next frame; Enter came
// before the exit key there too, so the chosen entry is pasted.
TEST(HeldClose, EnterBeforeTheExitKeyPastesAlsoAfterAClick) {
  test::ensureXvfb();
  test::TempDir home, bin;
  home.write(".orrindal/snippets.jsonl", snippetLine(1000, SnippetKind::transcribe, "alpha one"));
  test::writeStub(bin.path(), "xdotool", "echo \"$@\" >> '" + bin.file("keys") + "'");
  test::ProgramRun run({"--snippets"},
                       {{"HOME", home.path()}, {"PATH", bin.path() + ":" + std::getenv("PATH")}});
  auto window = test::waitForWindow("Orrindal Snippets");
  ASSERT_TRUE(window) << "no snippets window\n" << run.wait().err;
  ASSERT_TRUE(sendHeld(*window, false,
                       {"mousemove", "--window", *window, "6", "6", "click", "1", "key", "--delay",
                        "0", "Return", "Escape"}));
  const test::BinaryRun& result = run.wait();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "info: snippet pasted (9 bytes)\n")) << result.err;
  EXPECT_TRUE(contains(test::readFile(bin.file("keys")), "key --clearmodifiers ctrl+v\n"));
  auto clip =
      runCollect({"xclip", "-selection", "clipboard", "-o"}, test::toolRun({.timeout_seconds = 5}));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->out, "alpha one");
}

}  // namespace
}  // namespace orrindal
