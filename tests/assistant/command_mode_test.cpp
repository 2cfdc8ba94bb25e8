// Command mode: the "/command" request against the fake service, and --command end to end in
// the real binary under Xvfb with the real clipboard, a clip played into the virtual microphone
// and keys sent to the command window by xdotool.
#include "assistant/command_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/clipboard.h"
#include "gfx/gfx_test_support.h"
#include "platform/log.h"
#include "tests/support/scripted_mic.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::contains;

using test::FakeService;

// Returns copies of the fake service's recorded requests whose path matches, in the order they
// arrived. The tests count them per endpoint, and because the copies are not const their headers
// can be read with [].
std::vector<FakeService::Request> requestsTo(const FakeService& service, const std::string& path) {
  std::vector<FakeService::Request> out;
  for (auto& r : service.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

TEST(CommandRequest, SendsBothTextsEscapedInOneCompactObject) {
  FakeService service;
  service.script("/command", {{.body = R"({"result":"Dear colleagues,\nthanks."})"}});
  const std::string selected =
      "He said \"hi\" \\ then\ttabbed\nnew line\r\x01\x1f caf\xc3\xa9 \xe6\x97\xa5";
  // The second argument is the key. It has to come back in the Authorization header as "Bearer
  // sk-test".
  auto result = requestCommand(service.baseUrl(), "sk-test", "make it \"formal\"", selected);
  ASSERT_TRUE(result) << errorName(result.error());
  EXPECT_EQ(*result, "Dear colleagues,\nthanks.");

  auto sent = requestsTo(service, "/command");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].headers["authorization"], "Bearer sk-test");
  EXPECT_EQ(sent[0].headers["content-type"], "application/json");
  EXPECT_EQ(sent[0].body,
            "{\"transcription\":\"make it \\\"formal\\\"\",\"selected_text\":\"He said \\\"hi\\\" "
            "\\\\ then\\ttabbed\\nnew line\\r\\u0001\\u001f caf\xc3\xa9 \xe6\x97\xa5\"}");
}

// A 400 reply with an error field is reported as MissingField and logs the service's message. A
// result that is not a string is also MissingField, but with no log line. A non-JSON body is
// InvalidJson and logs a snippet. Only an empty body posts twice, as the request's own two
// attempts, and then ends with HttpError.
TEST(CommandRequest, FailuresAreReturnedWithoutRetryingOnTop) {
  struct Case {
    std::string name;
    FakeService::Reply reply;
    Error error;
    std::size_t posts;
    // The expected log is matched as a substring, so the empty string accepts any output.
    std::string logged;
  };
  const std::vector<Case> cases{
      {"service error reply",
       {.status = 400, .body = R"({"error":"quota exceeded"})"},
       Error::MissingField,
       1,
       "error: API error: quota exceeded\n"},
      {"result not a string", {.body = R"({"result":7})"}, Error::MissingField, 1, ""},
      {"not JSON",
       {.body = "upstream down"},
       Error::InvalidJson,
       1,
       "error: response snippet: upstream down\n"},
      {"empty replies", {.body = ""}, Error::HttpError, 2, "error: all 2 attempts failed for "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh service, so the count of /command posts starts at zero.
    FakeService service;
    service.script("/command", {c.reply});
    test::StderrCapture err;
    auto result = requestCommand(service.baseUrl(), "k", "shorter", "some text");
    std::string log = err.text();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(requestsTo(service, "/command").size(), c.posts);
    EXPECT_TRUE(contains(log, c.logged)) << log;
  }
}

// TearDown closes any overlay and restores the drawing trace and the real platform. A failed
// assertion therefore leaves neither a window nor scripted input behind for the next test.
class CommandWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    closeOverlayWindow();
    gfx::stopDrawTrace();
    gfx::useRealPlatform();
  }
  // Keeps only the capture member of a scripted 16000 Hz capture over `chunks`. An empty deque
  // gives a capture with nothing scripted.
  static MicCapture mic(std::deque<std::vector<float>> chunks) {
    return std::move(test::openScriptedCapture(16000, std::move(chunks)).capture);
  }
  // Picks the ops traced in frame `n`, keeping their drawing order.
  static std::vector<gfx::DrawOp> frame(const std::vector<gfx::DrawOp>& ops, long n) {
    std::vector<gfx::DrawOp> out;
    for (const auto& op : ops)
      if (op.frame == n) out.push_back(op);
    return out;
  }
  // Finds the first text op whose string equals `t` exactly, or returns nullptr. The pointer
  // points into `ops`, so `ops` must outlive it.
  static const gfx::DrawOp* text(const std::vector<gfx::DrawOp>& ops, const std::string& t) {
    for (const auto& op : ops)
      if (op.kind == gfx::DrawKind::Text && op.text == t) return &op;
    return nullptr;
  }
};

// Alpha is left out, so only the RGB channels must match.
bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Frames: 0 is the warm-up, 1 the first frame of openCommandOverlay, 2 on the loop's.
TEST_F(CommandWindow, ShowsTheSelectionAndTheOrangeLabelOverItsOwnMeter) {
  // The selection is 58 + 58 + 58 + 26 = 200 bytes. The checks below expect the a, b and c runs as
  // separate lines at y 34, 48 and 62, which is 14 pixels apart.
  const std::string selection = std::string(58, 'a') + std::string(58, 'b') + std::string(58, 'c') +
                                std::string(26, 'd');  // 200 bytes
  // Enter is tapped in frame 4. That leaves frames 2 and 3 as the loop frames checked below.
  gfx::useScriptedPlatform(gfx::InputScript().at(4).tap(KEY_ENTER));
  gfx::startDrawTrace();
  ASSERT_TRUE(openCommandOverlay(selection));
  auto st = gfx::windowState();
  EXPECT_EQ(st.title, "Orrindal Command");
  EXPECT_EQ(st.width, 420);
  EXPECT_EQ(st.height, 220);
  // One loud chunk of 400 samples at 0.3 is followed by an empty chunk, so the second loop frame
  // has nothing new to show.
  MicCapture capture = mic({std::vector<float>(400, 0.3f), {}});
  EXPECT_EQ(runCommandOverlay(capture, selection), RecordingOutcome::done);
  auto ops = gfx::takeDrawTrace();

  const Color light{240, 240, 240, 255}, dim{160, 160, 170, 255}, orange{255, 92, 0, 255};
  auto first = frame(ops, 1);
  ASSERT_FALSE(first.empty());
  // The second op of the first frame is the panel rectangle, 216 pixels high inside the 220-pixel
  // window.
  EXPECT_EQ(first[1].kind, gfx::DrawKind::Rectangle);
  EXPECT_EQ(first[1].rec.height, 216);
  // Each expected text with its x, y, font size and colour in frame 1. "Voice Command:" is still
  // light here and only turns orange in the loop frames.
  for (const auto& [t, x, y, size, colour] :
       std::vector<std::tuple<std::string, float, float, float, Color>>{
           {"Text:", 16, 12, 13, dim},
           {std::string(58, 'a'), 20, 34, 12, dim},
           {std::string(58, 'b'), 20, 48, 12, dim},
           {std::string(58, 'c'), 20, 62, 12, dim},
           {"Voice Command:", 36, 98, 16, light},
           {"[Enter] Done   [ESC] Cancel", 24, 196, 13, dim}}) {
    SCOPED_TRACE(t);
    const gfx::DrawOp* op = text(first, t);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->rec.x, x);
    EXPECT_EQ(op->rec.y, y);
    EXPECT_EQ(op->fontSize, size);
    EXPECT_TRUE(sameColor(op->color, colour));
  }

  // The first loop frame drained the loud chunk, the second nothing.
  for (long n : {2L, 3L}) {
    SCOPED_TRACE("frame " + std::to_string(n));
    auto loop = frame(ops, n);
    const gfx::DrawOp* label = text(loop, "Voice Command:");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(sameColor(label->color, orange));
    EXPECT_NE(text(loop, std::string(58, 'c')), nullptr);
    // The separator is a dim 388×1 rectangle at (16, 88). 388 is the window's 420 pixels less 16
    // on each side.
    bool separator = false;
    std::vector<gfx::DrawOp> bars;
    for (const auto& op : loop) {
      if (op.kind != gfx::DrawKind::Rectangle) continue;
      if (op.rec.x == 16 && op.rec.y == 88 && op.rec.width == 388 && op.rec.height == 1 &&
          sameColor(op.color, dim))
        separator = true;
      // Meter bars are told apart from other rectangles only by their width of 7.3.
      if (std::abs(op.rec.width - 7.3f) < 1e-4) bars.push_back(op);
    }
    EXPECT_TRUE(separator);
    ASSERT_EQ(bars.size(), 40u);
    // Bars are centred on y 148, so y = 148 − height/2. A loud bar of 40 sits at 128, and a quiet
    // bar of 4 sits at 146.
    const float newest = n == 2 ? 40 : 4;  // a loud chunk fills the 40-pixel scale
    EXPECT_FLOAT_EQ(bars[39].rec.height, newest);
    EXPECT_FLOAT_EQ(bars[39].rec.y, 148 - newest / 2);
    if (n == 3) {
      EXPECT_FLOAT_EQ(bars[38].rec.height, 40);  // the loud level moved one bar left
    }
    // The oldest bar never saw the loud chunk, so it stays at the minimum height of 4.
    EXPECT_FLOAT_EQ(bars[0].rec.height, 4);
    EXPECT_FLOAT_EQ(bars[0].rec.y, 146);
  }
}

// Every script acts at frame 3. Enter and keypad Enter end with done, while Escape and the close
// request end with cancelled. The window is closed each time so the next case opens a fresh one.
TEST_F(CommandWindow, EndsWithEnterOrCancelsWithEscapeAndClosing) {
  const std::vector<std::tuple<std::string, gfx::InputScript, RecordingOutcome>> cases{
      {"enter", gfx::InputScript().at(3).tap(KEY_ENTER), RecordingOutcome::done},
      {"keypad enter", gfx::InputScript().at(3).tap(KEY_KP_ENTER), RecordingOutcome::done},
      {"escape", gfx::InputScript().at(3).tap(KEY_ESCAPE), RecordingOutcome::cancelled},
      {"close control", gfx::InputScript().at(3).requestClose(), RecordingOutcome::cancelled},
  };
  for (const auto& [name, script, outcome] : cases) {
    SCOPED_TRACE(name);
    gfx::useScriptedPlatform(script);
    openCommandOverlay("text");
    MicCapture capture = mic({});
    EXPECT_EQ(runCommandOverlay(capture, "text"), outcome);
    closeOverlayWindow();
  }
}

// What a frame draws, without its frame number: the same layout drawn twice compares equal.
std::vector<std::string> drawn(const std::vector<gfx::DrawOp>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops)
    out.push_back(strCat(static_cast<int>(op.kind), " ", op.rec.x, ",", op.rec.y, " ", op.rec.width,
                         "x", op.rec.height, " ", op.a.x, ",", op.a.y, " ", op.text));
  return out;
}

// A window manager may give a small window any size, down to one pixel (tiling managers ignore
// the size a window asks for). The recording and command windows draw their fixed layout
// (clipped by the window system), keep taking Enter, Escape and the close control, and never
// stall a frame on the size.
TEST_F(CommandWindow, RecordingAndCommandWindowsWorkAtEverySizeDownToOnePixel) {
  using Run = std::function<RecordingOutcome(MicCapture&)>;
  const std::string selection(200, 's');
  const std::vector<std::tuple<std::string, std::function<bool()>, Run>> windows{
      {"recording", [] { return openRecordingOverlay(); },
       [](MicCapture& m) { return runRecordingOverlay(m, "USB Microphone"); }},
      {"command", [&] { return openCommandOverlay(selection); },
       [&](MicCapture& m) { return runCommandOverlay(m, selection); }},
  };
  // Each case resizes the window in frame 3 and acts in frame 8. The sizes are 1×1, 2×220, 420×1
  // and 3×2, covering one dimension or both shrunk to almost nothing.
  const std::vector<std::tuple<int, int, gfx::InputScript, RecordingOutcome>> cases{
      {1, 1, gfx::InputScript().at(8).requestClose(), RecordingOutcome::cancelled},
      {1, 1, gfx::InputScript().at(8).tap(KEY_ENTER), RecordingOutcome::done},
      {2, 220, gfx::InputScript().at(8).tap(KEY_ESCAPE), RecordingOutcome::cancelled},
      {420, 1, gfx::InputScript().at(8).requestClose(), RecordingOutcome::cancelled},
      {3, 2, gfx::InputScript().at(8).tap(KEY_KP_ENTER), RecordingOutcome::done},
  };
  for (const auto& [name, open, run] : windows) {
    for (const auto& [w, h, script, outcome] : cases) {
      SCOPED_TRACE(strCat(name, " at ", w, "x", h));
      gfx::useScriptedPlatform(script);
      ASSERT_TRUE(open());
      gfx::startDrawTrace();
      std::vector<std::pair<int, int>> sizes;  // the size each frame was drawn at
      // `w` and `h` are copied into the hook by init-capture. The hook records the size each frame
      // sees and shrinks the window once, in frame 3.
      gfx::setFrameHook([&, w = w, h = h](long frame) {
        sizes.emplace_back(GetScreenWidth(), GetScreenHeight());
        if (frame == 3) SetWindowSize(w, h);
      });
      MicCapture capture = mic({});
      EXPECT_EQ(run(capture), outcome);
      gfx::setFrameHook(nullptr);
      auto ops = gfx::takeDrawTrace();
      gfx::stopDrawTrace();
      // Every frame up to the one that saw the key or the close was drawn, the last ones at the
      // new size, each with the layout the window drew before it shrank.
      ASSERT_GE(sizes.size(), 5u);
      EXPECT_EQ(sizes.back(), std::make_pair(w, h));
      // Frame 6, drawn at the new size, must list the same ops as frame 3. The layout is not
      // recomputed from the window size.
      EXPECT_EQ(drawn(frame(ops, 6)), drawn(frame(ops, 3)));
      closeOverlayWindow();
    }
  }
}

// One --command run of the real binary: the clipboard holds `selected`, a tone is played into
// the microphone once the command window shows, and `key` ends the window.
class CommandMode : public ::testing::Test {
 protected:
  // Xvfb must be running before a test writes the clipboard, which happens ahead of the run. The
  // sine clip written here is what each run plays into the microphone.
  void SetUp() override {
    test::ensureXvfb();  // the clipboard is set before the run
    test::writeSineWav(clip, 48000, 1.5, 440, 0.5);
  }

  // Points cloud mode at the fake service. Without the key, the run is expected to end with
  // NoApiKey. The closing brace is added when the file is written.
  void writeConfig(bool with_key) {
    std::string json = "{\"mode\":\"cloud\",\"api_url\":\"" + service.baseUrl() + "\"";
    if (with_key) json += ",\"api_key\":\"sk-cmd\"";
    home.write(".orrindal/config.json", json + "}");
  }

  // Runs the binary with --command, with HOME set to the temporary folder so that config and
  // history stay there. It waits for the "Orrindal Command" window, plays the clip and sends
  // `key`. Exactly one window must have shown.
  test::RecordingRun run(const std::string& key) {
    auto r = test::driveRecording({.args = {"--command"},
                                   .env = {{"HOME", home.path()}},
                                   .title = "Orrindal Command",
                                   .keys = {key},
                                   .sound = clip});
    EXPECT_EQ(r.windows, 1) << "the command window never showed\n" << r.err;
    return r;
  }

  // Sorting puts "-command.opus" before "-command.txt" when the names share a prefix, because 'o'
  // < 't'.
  std::vector<std::string> historyFiles() const {
    auto files = test::listDir(home.file(".orrindal/audio-history"));
    std::sort(files.begin(), files.end());
    return files;
  }

  test::TempDir home;
  FakeService service;
  // `clip` is initialised from `home`, so `home` must stay declared before it.
  std::string clip = home.file("tone.wav");
};

TEST_F(CommandMode, InstructionRewritesTheClipboardTextAndTheHistoryKeepsTheResult) {
  writeConfig(true);
  const std::string selected = "hey guys \"the build\" is broken\tagain\nfix pls \\o/";
  // The result is 120 characters, but the log line is expected to show only its first 80.
  const std::string outcome(120, 'R');
  service.script("/transcribe", {{.body = R"({"text":"make it formal"})"}});
  service.script("/command", {{.body = "{\"result\":\"" + outcome + "\"}"}});
  ASSERT_TRUE(clipboardWriteText(selected));

  auto r = run("Return");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      contains(r.err, "info: selected text: " + std::to_string(selected.size()) + " chars\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "info: recorded ")) << r.err;
  EXPECT_TRUE(contains(r.err, "info: command transcription: make it formal\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "info: result: " + outcome.substr(0, 80) + "\n")) << r.err;

  auto transcribe = requestsTo(service, "/transcribe");
  ASSERT_EQ(transcribe.size(), 1u);
  EXPECT_EQ(transcribe[0].headers["content-type"], "audio/pcm");
  // 16000 × 4 / 10 = 6400 bytes is the least PCM body that counts as the tone having arrived.
  EXPECT_GT(transcribe[0].body.size(), 16000u * 4 / 10) << "the tone never reached the service";
  auto command = requestsTo(service, "/command");
  ASSERT_EQ(command.size(), 1u);
  EXPECT_EQ(command[0].body,
            "{\"transcription\":\"make it formal\",\"selected_text\":\"hey guys "
            "\\\"the build\\\" is broken\\tagain\\nfix pls \\\\o/\"}");

  auto pasted = clipboardReadText();
  ASSERT_TRUE(pasted);
  EXPECT_EQ(*pasted, outcome);
  auto files = historyFiles();
  // A successful run leaves exactly two history files: the compressed audio and the text result.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].ends_with("-command.opus")) << files[0];
  EXPECT_TRUE(files[1].ends_with("-command.txt")) << files[1];
  EXPECT_EQ(test::readFile(home.file(".orrindal/audio-history/" + files[1])), outcome);
}

// Also a recording the service heard only filler words in: no instruction, so nothing is asked
// and the clipboard stays; that one ends normally, after the filler warning.
TEST_F(CommandMode, FailuresAfterTheRecordingKeepTheClipboardAndTheCompressedAudio) {
  struct Case {
    std::string name;
    bool with_key;
    FakeService::Reply command_reply;
    std::string error;  // the name the run ends with (exit code 1); empty: exit code 0
    std::string message;
    // The number of new /command posts. It is 2 when both attempts get an empty reply, and 0 when
    // there is no key or the transcript was only filler.
    std::size_t command_posts;
    std::string spoken = "translate to French";
  };
  const std::vector<Case> cases{
      {"only filler words",
       true,
       {.body = R"({"result":"never asked"})"},
       "",
       "warning: transcription returned degenerate result: um\n",
       0,
       "um"},
      {"service refuses",
       true,
       {.status = 429, .body = R"({"error":"slow down"})"},
       "MissingField",
       "error: command failed: error.MissingField\n",
       1},
      {"service down",
       true,
       {.body = ""},
       "HttpError",
       "error: command failed: error.HttpError\n",
       2},
      {"no api key", false, {}, "NoApiKey", "error: no api_key configured\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the config folder gives each case a fresh config and an empty history, so the
    // one-file check holds.
    std::filesystem::remove_all(home.file(".orrindal"));
    writeConfig(c.with_key);
    service.script("/transcribe", {{.body = "{\"text\":\"" + c.spoken + "\"}"}});
    service.script("/command", {c.command_reply});
    const std::string selected = "keep me " + c.name;
    ASSERT_TRUE(clipboardWriteText(selected));
    // The fixture's service lives across all cases, so posts are counted from this baseline.
    const std::size_t before = requestsTo(service, "/command").size();

    auto r = run("Return");
    EXPECT_EQ(r.exit_code, c.error.empty() ? 0 : 1) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    if (!c.error.empty()) {
      // A failing run must end its log with "error: " followed by the error's name.
      EXPECT_TRUE(r.err.ends_with("error: " + c.error + "\n")) << r.err;
    }
    EXPECT_EQ(requestsTo(service, "/command").size() - before, c.command_posts);
    auto kept = clipboardReadText();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, selected);
    auto files = historyFiles();
    // Only the compressed audio is kept. No text result is written when the command fails.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with("-command.opus")) << files[0];
  }
}

// Escape must send no request to either endpoint, create no history folder, and leave the
// clipboard as it was.
TEST_F(CommandMode, EscapeCancelsWithoutSavingOrAsking) {
  writeConfig(true);
  ASSERT_TRUE(clipboardWriteText("some text"));
  auto r = run("Escape");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "info: cancelled\n")) << r.err;
  EXPECT_TRUE(service.requests().empty());
  EXPECT_FALSE(test::fileExists(home.file(".orrindal/audio-history")));
  auto kept = clipboardReadText();
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "some text");
}

// With DISPLAY unset, reading the clipboard fails before any window opens. Two lines are logged:
// the detail first, then the name ClipboardFailed.
TEST(CommandModeStart, UnreadableClipboardEndsBeforeRecording) {
  auto r = test::runBinary({"--command"}, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "error: clipboard read failed: error.ClipboardOpenFailed (no X display)\nerror: "
            "ClipboardFailed\n");
}

}  // namespace
}  // namespace orrindal
