// The small windows and the recording window: what they draw (through the layer's draw trace on
// the scripted platform), how the recording window ends, and a real window under Xvfb read back
// from its pixels and driven with xdotool.
#include "speech/overlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "platform/process.h"
#include "tests/support/scripted_mic.h"
#include "tests/support/test_support.h"
#include "tests/workspace/workspace_run.h"
#include "ui/font_cache.h"

namespace orrindal {
namespace {

using gfx::DrawKind;
using gfx::DrawOp;
using gfx::InputScript;

MicCapture openScriptedMic(std::deque<std::vector<float>> chunks = {}) {
  return std::move(test::openScriptedCapture(16000, std::move(chunks)).capture);
}

std::vector<float> tone(float peak, std::size_t n = 400) {
  std::vector<float> v(n, peak / 2);
  v[n / 2] = -peak;
  return v;
}

bool sameColor(Color a, Color b, int tol = 0) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

std::vector<DrawOp> opsOfFrame(const std::vector<DrawOp>& ops, long frame) {
  std::vector<DrawOp> out;
  for (const auto& op : ops)
    if (op.frame == frame) out.push_back(op);
  return out;
}

std::vector<DrawOp> texts(const std::vector<DrawOp>& ops) {
  std::vector<DrawOp> out;
  for (const auto& op : ops)
    if (op.kind == DrawKind::Text) out.push_back(op);
  return out;
}

// The 40 meter bars of one frame (rectangles 7.3 wide).
std::vector<DrawOp> meterBars(const std::vector<DrawOp>& ops) {
  std::vector<DrawOp> out;
  for (const auto& op : ops)
    if (op.kind == DrawKind::Rectangle && std::abs(op.rec.width - 7.3f) < 1e-4) out.push_back(op);
  return out;
}

class ScriptedOverlay : public ::testing::Test {
 protected:
  void TearDown() override {
    closeOverlayWindow();
    gfx::stopDrawTrace();
    gfx::setFrameHook(nullptr);
    gfx::useRealPlatform();
  }
};

// Frames: 0 is the warm-up, 1 the first frame of openRecordingOverlay, 2 the first of the loop.
TEST_F(ScriptedOverlay, RecordingWindowDrawsItsPanelAndTheMeter) {
  gfx::useScriptedPlatform(InputScript().at(5).tap(KEY_ENTER));
  gfx::startDrawTrace();
  ASSERT_TRUE(openRecordingOverlay());
  MicCapture mic = openScriptedMic({tone(0.3f), {}, tone(0.1f)});
  EXPECT_EQ(runRecordingOverlay(mic), RecordingOutcome::done);
  EXPECT_EQ(mic.samples.size(), 800u);
  auto ops = gfx::takeDrawTrace();

  auto first = opsOfFrame(ops, 1);
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(first[0].kind, DrawKind::Clear);
  EXPECT_TRUE(sameColor(first[0].color, {26, 26, 38, 255}));
  EXPECT_EQ(first[1].kind, DrawKind::Rectangle);
  EXPECT_EQ(first[1].rec.x, 2);
  EXPECT_EQ(first[1].rec.width, 416);
  EXPECT_EQ(first[1].rec.height, 126);
  EXPECT_EQ(first[2].kind, DrawKind::RectangleLines);
  EXPECT_EQ(first[2].thick, 2);
  EXPECT_TRUE(sameColor(first[2].color, {240, 240, 240, 255}));
  EXPECT_EQ(first[3].kind, DrawKind::Circle);
  EXPECT_EQ(first[3].a.x, 24);
  EXPECT_EQ(first[3].a.y, 22);
  EXPECT_EQ(first[3].radius, 6);
  EXPECT_TRUE(sameColor(first[3].color, {255, 77, 77, 255}));
  auto t = texts(first);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "Recording...");
  EXPECT_EQ(t[0].rec.x, 36);
  EXPECT_EQ(t[0].rec.y, 16);
  EXPECT_EQ(t[0].fontSize, 16);
  EXPECT_FALSE(t[0].defaultFont);
  EXPECT_EQ(t[1].text, "[Enter] Done   [ESC] Cancel");
  EXPECT_EQ(t[1].rec.y, 106);
  EXPECT_EQ(t[1].fontSize, 13);
  EXPECT_TRUE(sameColor(t[1].color, {160, 160, 170, 255}));
  EXPECT_TRUE(meterBars(first).empty());

  // Frame 4 saw three drains: loud (full bar), nothing (4 px), and 0.1 peak (0.4 of 52).
  auto bars = meterBars(opsOfFrame(ops, 4));
  ASSERT_EQ(bars.size(), 40u);
  struct Bar {
    int i;
    float height;
  } expect[] = {{0, 4}, {36, 4}, {37, 52}, {38, 4}, {39, 0.4f * 52}};
  for (auto [i, h] : expect) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(bars[i].rec.height, h, 1e-4);
    EXPECT_NEAR(bars[i].rec.y, 65 - h / 2, 1e-4);
    EXPECT_NEAR(bars[i].rec.x, 25 + 9.3f * i, 1e-4);
  }
  EXPECT_TRUE(sameColor(bars[0].color, {77, 204, 255, 255}));
  EXPECT_TRUE(sameColor(bars[39].color, {126, 104, 255, 255}));
  EXPECT_TRUE(sameColor(bars[20].color, {102, 153, 255, 255}));
}

TEST_F(ScriptedOverlay, RecordingWindowOutcomes) {
  struct Case {
    const char* name;
    InputScript script;
    RecordingOutcome outcome;
    bool failOpen = false;
  };
  std::vector<Case> cases{
      {"enter", InputScript().at(4).tap(KEY_ENTER), RecordingOutcome::done},
      {"keypad enter", InputScript().at(4).tap(KEY_KP_ENTER), RecordingOutcome::done},
      {"escape", InputScript().at(4).tap(KEY_ESCAPE), RecordingOutcome::cancelled},
      {"enter, then escape in the same poll", InputScript().at(4).tap(KEY_ENTER).tap(KEY_ESCAPE),
       RecordingOutcome::done},
      // Escape is the exit key: the Enter after it came after the close.
      {"escape, then enter in the same poll", InputScript().at(4).tap(KEY_ESCAPE).tap(KEY_ENTER),
       RecordingOutcome::cancelled},
      {"close control", InputScript().at(4).requestClose(), RecordingOutcome::cancelled},
      // A slow machine may deliver the close while the window still opens, before the loop's
      // first look: the request waits for it (the later Enter would end a recording whose close
      // was lost as done).
      {"close control while the window maps",
       InputScript().at(0).requestClose().at(30).tap(KEY_ENTER), RecordingOutcome::cancelled},
      {"close control in the warm-up frame",
       InputScript().at(1).requestClose().at(30).tap(KEY_ENTER), RecordingOutcome::cancelled},
      {"close control in the first frame", InputScript().at(2).requestClose().at(30).tap(KEY_ENTER),
       RecordingOutcome::cancelled},
      // A key pressed as the window appears is kept until the loop first looks, through the
      // warm-up and first frames that a busy machine may deliver it in (a lost one leaves the
      // recording running until the later close).
      {"enter while the window maps", InputScript().at(0).tap(KEY_ENTER).at(30).requestClose(),
       RecordingOutcome::done},
      {"enter in the warm-up frame", InputScript().at(1).tap(KEY_ENTER).at(30).requestClose(),
       RecordingOutcome::done},
      {"enter in the first frame", InputScript().at(2).tap(KEY_ENTER).at(30).requestClose(),
       RecordingOutcome::done},
      {"escape in the warm-up frame", InputScript().at(1).keyDown(KEY_ESCAPE).at(30).tap(KEY_ENTER),
       RecordingOutcome::cancelled},
      {"enter, then the close control, in the warm-up frame",
       InputScript().at(1).tap(KEY_ENTER).requestClose(), RecordingOutcome::done},
      {"the close control, then enter, in the warm-up frame",
       InputScript().at(1).requestClose().tap(KEY_ENTER), RecordingOutcome::cancelled},
      // Enter held down from before the window: only its repeats and release reach it.
      {"held enter from before the window",
       InputScript()
           .at(1)
           .repeat(KEY_ENTER)
           .at(2)
           .repeat(KEY_ENTER)
           .at(4)
           .keyUp(KEY_ENTER)
           .at(9)
           .requestClose(),
       RecordingOutcome::cancelled},
      {"window never opened", InputScript(), RecordingOutcome::cancelled, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::ScriptedPlatformOptions opts;
    opts.failOpen = c.failOpen;
    gfx::useScriptedPlatform(c.script, opts);
    EXPECT_EQ(openRecordingOverlay(), !c.failOpen);
    MicCapture mic = openScriptedMic();
    EXPECT_EQ(runRecordingOverlay(mic), c.outcome);
    closeOverlayWindow();
  }
}

// A loaded machine draws few frames. Each frame here brings a fifth of a second of audio, more
// than a fifteenth per drain takes, and the buffer holds two seconds: the frames must catch up
// and the stop must take the rest, so the recording keeps every sample in order.
TEST_F(ScriptedOverlay, RecordingAtFiveFramesPerSecondKeepsEverySample) {
  gfx::useScriptedPlatform(InputScript().at(40).tap(KEY_ENTER));
  ASSERT_TRUE(openRecordingOverlay());
  SetTargetFPS(5);
  auto [capture, mic] = test::openScriptedCapture(16000, {}, 32000);
  ASSERT_TRUE(startMicCapture(capture));
  std::vector<float> delivered;
  gfx::setFrameHook([&, mic = mic](long) {
    std::vector<float> packet;
    for (int i = 0; i < 16000 / 5; ++i)
      packet.push_back(static_cast<float>(delivered.size() + packet.size()) * 1e-6f);
    mic->ring.write(packet.data(), packet.size());
    delivered.insert(delivered.end(), packet.begin(), packet.end());
  });
  test::StderrCapture err;
  EXPECT_EQ(runRecordingOverlay(capture), RecordingOutcome::done);
  stopMicCapture(capture);
  EXPECT_EQ(err.text(), "");
  gfx::setFrameHook(nullptr);
  EXPECT_GT(delivered.size(), 7u * 16000);  // far more than the buffer holds
  EXPECT_EQ(capture.samples, delivered);
}

TEST_F(ScriptedOverlay, LabelIsRightAlignedAtFourHundred) {
  for (std::optional<std::string_view> label :
       {std::optional<std::string_view>("USB Microphone"), std::optional<std::string_view>(""),
        std::optional<std::string_view>()}) {
    gfx::useScriptedPlatform(InputScript().at(3).tap(KEY_ENTER));
    ASSERT_TRUE(openRecordingOverlay());
    gfx::startDrawTrace();
    MicCapture mic = openScriptedMic();
    EXPECT_EQ(runRecordingOverlay(mic, label), RecordingOutcome::done);
    auto t = texts(gfx::takeDrawTrace());
    gfx::stopDrawTrace();
    if (!label) {
      EXPECT_EQ(t.size(), 2u);
    } else {
      ASSERT_EQ(t.size(), 3u);
      EXPECT_EQ(t[2].text, *label);
      EXPECT_FLOAT_EQ(t[2].rec.x + t[2].rec.width, 400);
      EXPECT_EQ(t[2].rec.y, 18);
      EXPECT_EQ(t[2].fontSize, 12);
      EXPECT_TRUE(sameColor(t[2].color, {160, 160, 170, 255}));
    }
    closeOverlayWindow();
  }
}

TEST_F(ScriptedOverlay, OpensCentredOnTheCurrentMonitorWithItsMessages) {
  gfx::ScriptedPlatformOptions opts;
  opts.monitors = {{0, 0, 1920, 1080}, {1920, 200, 2560, 1441}};
  opts.windowX = 2000;
  opts.windowY = 300;
  gfx::useScriptedPlatform({}, opts);
  testing::internal::CaptureStderr();
  bool ok = openRecordingOverlay();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok);
  EXPECT_EQ(err,
            "info: overlay init: 420x130 transparent=false\n"
            "info: overlay window ready\n"
            "info: overlay warmup frame ok\n"
            "info: overlay: first frame draw\n");
  auto st = gfx::windowState();
  EXPECT_EQ(st.title, "Orrindal");
  EXPECT_EQ(st.flags, 0x1108u);
  EXPECT_EQ(st.targetFps, 30);
  EXPECT_EQ(st.x, 1920 + (2560 - 420) / 2);
  EXPECT_EQ(st.y, 200 + (1441 - 130) / 2);
  EXPECT_TRUE(st.focused);
  EXPECT_EQ(st.iconWidth, 1024);
  EXPECT_NE(ui::loadedFont(kOverlayFont), nullptr);
  closeOverlayWindow();
  EXPECT_EQ(ui::loadedFont(kOverlayFont), nullptr);
  EXPECT_FALSE(IsWindowReady());

  gfx::ScriptedPlatformOptions failing;
  failing.failOpen = true;
  gfx::useScriptedPlatform({}, failing);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(initOverlayWindow(760, 360, ""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "info: overlay init: 760x360 transparent=false\n"
            "error: overlay window init failed\n");
}

struct LinesCase {
  const char* name;
  std::string text;
  int perLine, lines;
  std::vector<std::string> expect;
};

std::vector<std::string> drawnLines(const std::function<void()>& draw,
                                    std::vector<DrawOp>* ops = nullptr) {
  gfx::startDrawTrace();
  BeginDrawing();
  draw();
  EndDrawing();
  auto all = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  std::vector<std::string> out;
  for (const auto& op : texts(all)) out.push_back(op.text);
  if (ops) *ops = texts(all);
  return out;
}

TEST_F(ScriptedOverlay, TextLinesFlattenCutAndEllipsize) {
  gfx::useScriptedPlatform();
  ASSERT_TRUE(initOverlayWindow(760, 360, "Orrindal Conversation"));
  loadOverlayFont();
  std::string s300(300, 'x');
  for (std::size_t i = 0; i < s300.size(); ++i) s300[i] = static_cast<char>('a' + i % 26);
  std::string long600(600, 'y');
  std::vector<LinesCase> cases{
      {"300 characters in 3 x 72",
       s300,
       72,
       3,
       {s300.substr(0, 72), s300.substr(72, 72), s300.substr(144, 72)}},
      {"form feed dropped", "abcd\fefghi", 72, 3, {"abcdefghi..."}},
      {"line breaks and tabs become blanks",
       "one\ntwo\r\nthree\tfour",
       72,
       3,
       {"one two  three four"}},
      {"ellipsis wraps onto the next line",
       std::string(75, 'z') + "\x01",
       72,
       3,
       {std::string(72, 'z'), "zzz..."}},
      {"utf-8 bytes kept", "caf\xc3\xa9", 72, 3, {"caf\xc3\xa9"}},
      // 511 characters at most, and no ellipsis once 509 or more are out.
      {"lines cap at 127 bytes",
       long600,
       200,
       3,
       {std::string(127, 'y'), std::string(127, 'y'), std::string(111, 'y')}},
      {"empty text", "", 72, 3, {}},
      // Sizes no layout should hand over: nothing drawn, or a whole character a line.
      {"no room", "abc", 0, 3, {}},
      {"negative width", "abc", -40, 3, {}},
      {"no lines", "abc", 72, 0, {}},
      {"negative lines", "abc", 72, -2, {}},
      {"one byte a line", "\xc3\xa9t\xc3\xa9", 1, 3, {"\xc3\xa9", "t", "."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        drawnLines([&] { drawTextLines(c.text, 24, 160, c.perLine, c.lines, 18, kOverlayLight); }),
        c.expect);
  }
  std::vector<DrawOp> ops;
  drawnLines([&] { drawTextLines(s300, 24, 160, 72, 7, 18, kOverlayLight); }, &ops);
  ASSERT_EQ(ops.size(), 5u);  // the whole text fits in 7 lines: five lines, no ellipsis
  for (std::size_t j = 0; j < ops.size(); ++j) {
    EXPECT_EQ(ops[j].rec.x, 24);
    EXPECT_EQ(ops[j].rec.y, 160 + 22.0f * j);
    EXPECT_EQ(ops[j].fontSize, 18);
  }
  EXPECT_EQ(ops[4].text, s300.substr(288));
}

TEST_F(ScriptedOverlay, PreviewShowsThreeLinesOf58) {
  gfx::useScriptedPlatform();
  ASSERT_TRUE(initOverlayWindow(420, 220, "Orrindal Command"));
  loadOverlayFont();
  std::string s200;
  for (int i = 0; i < 200; ++i) s200 += static_cast<char>('A' + i % 26);
  std::vector<LinesCase> cases{
      {"200 characters",
       s200,
       0,
       0,
       {s200.substr(0, 58), s200.substr(58, 58), s200.substr(116, 58)}},
      {"60 characters", s200.substr(0, 60), 0, 0, {s200.substr(0, 58), s200.substr(58, 2)}},
      {"175 bytes with a dropped byte",
       "\x02" + s200.substr(0, 174),
       0,
       0,
       {s200.substr(0, 58), s200.substr(58, 58), s200.substr(116, 57) + "."}},
      {"control bytes", "a\tb\nc\x7f", 0, 0, {"a b c\x7f"}},
      {"empty", "", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DrawOp> ops;
    EXPECT_EQ(drawnLines([&] { drawOverlayPreview(c.text); }, &ops), c.expect);
    for (std::size_t j = 0; j < ops.size(); ++j) {
      EXPECT_EQ(ops[j].rec.x, 20);
      EXPECT_EQ(ops[j].rec.y, 34 + 14.0f * j);
      EXPECT_EQ(ops[j].fontSize, 12);
      EXPECT_TRUE(sameColor(ops[j].color, {160, 160, 170, 255}));
    }
  }
  gfx::startDrawTrace();
  BeginDrawing();
  drawOverlayPreview("x");
  EndDrawing();
  auto ops = gfx::takeDrawTrace();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0].kind, DrawKind::Rectangle);
  EXPECT_EQ(ops[0].rec.x, 14);
  EXPECT_EQ(ops[0].rec.y, 28);
  EXPECT_EQ(ops[0].rec.width, 392);
  EXPECT_EQ(ops[0].rec.height, 52);
  EXPECT_TRUE(sameColor(ops[0].color, {18, 18, 28, 255}));
  EXPECT_EQ(ops[1].kind, DrawKind::RectangleLines);
  EXPECT_EQ(ops[1].thick, 1);
  EXPECT_TRUE(sameColor(ops[1].color, {160, 160, 170, 255}));
}

TEST_F(ScriptedOverlay, WithoutTheFontTextsUseTheDefaultFontAtWholePixels) {
  gfx::useScriptedPlatform();
  ASSERT_TRUE(initOverlayWindow(420, 130, "Orrindal"));
  std::vector<DrawOp> ops;
  drawnLines([&] { drawTextLines("hello", 24.7f, 44.9f, 72, 3, 16, kOverlayLight); }, &ops);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].defaultFont);
  EXPECT_EQ(ops[0].rec.x, 24);
  EXPECT_EQ(ops[0].rec.y, 44);
  EXPECT_EQ(measureOverlayText("hello", 12), static_cast<float>(MeasureText("hello", 12)));
}

// ---- a real window under Xvfb ----

class RealOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureXvfb();
    gfx::useRealPlatform();
  }
  void TearDown() override {
    gfx::setFrameHook(nullptr);
    closeOverlayWindow();
  }
  // Runs the recording window; at frame `keyFrame` grabs the pixels and sends `key` with xdotool.
  RecordingOutcome runAndPress(const std::string& key, gfx::Screenshot* shot) {
    MicCapture mic = openScriptedMic({tone(0.3f), tone(0.3f), {}, tone(0.05f)});
    bool sent = false;
    gfx::setFrameHook([&](long frame) {
      if (frame == 6 && shot) *shot = gfx::readScreenPixels();
      if (frame >= 6 && !sent) {
        sent = true;
        (void)spawnDetached({"xdotool", "key", key});
      }
      if (frame > 600) gfx::requestWindowClose();  // never hang on a lost key
    });
    return runRecordingOverlay(mic);
  }
};

TEST_F(RealOverlay, RecordingWindowPixelsAndEnter) {
  ASSERT_TRUE(openRecordingOverlay());
  auto st = gfx::windowState();
  EXPECT_EQ(st.x, (1280 - 420) / 2);
  EXPECT_EQ(st.y, (1024 - 130) / 2);
  gfx::Screenshot s;
  EXPECT_EQ(runAndPress("Return", &s), RecordingOutcome::done);
  if (const char* keep = std::getenv("ORRINDAL_KEEP_SHOTS")) {
    gfx::saveScreenshotPng(s, std::string(keep) + "/recording.png");
  }
  ASSERT_EQ(s.width, 420);
  ASSERT_EQ(s.height, 130);
  Color bg{26, 26, 38, 255}, light{240, 240, 240, 255};
  EXPECT_TRUE(sameColor(s.at(0, 0), bg));      // cleared outside the panel
  EXPECT_TRUE(sameColor(s.at(2, 60), light));  // 2-pixel outline
  EXPECT_TRUE(sameColor(s.at(3, 60), light));
  EXPECT_TRUE(sameColor(s.at(4, 60), bg));
  EXPECT_TRUE(sameColor(s.at(417, 60), light));
  EXPECT_TRUE(sameColor(s.at(200, 127), light));
  EXPECT_TRUE(sameColor(s.at(200, 125), bg));
  EXPECT_TRUE(sameColor(s.at(24, 22), {255, 77, 77, 255}));
  EXPECT_TRUE(sameColor(s.at(24, 30), bg));
  // Frame 6 drew after five drains: two loud (full 52-pixel bars), silence, a quiet one (0.2 of
  // the scale) and nothing.
  auto barX = [](int i) { return static_cast<int>(25 + 9.3f * i + 3.6f); };
  EXPECT_TRUE(sameColor(s.at(barX(36), 41), {122, 112, 255, 255}, 1));  // full bar near its top
  EXPECT_TRUE(sameColor(s.at(barX(35), 89), {121, 114, 255, 255}, 1));  // and near its bottom
  EXPECT_TRUE(sameColor(s.at(barX(36), 37), bg));
  EXPECT_TRUE(sameColor(s.at(barX(37), 65), {124, 109, 255, 255}, 1));  // 4-pixel bar
  EXPECT_TRUE(sameColor(s.at(barX(37), 60), bg));
  EXPECT_TRUE(sameColor(s.at(barX(38), 61), {125, 107, 255, 255}, 1));  // 10.4 pixels
  EXPECT_TRUE(sameColor(s.at(barX(38), 57), bg));
  EXPECT_TRUE(sameColor(s.at(barX(0), 65), {77, 204, 255, 255}, 1));
  EXPECT_TRUE(sameColor(s.at(barX(0), 70), bg));
  int lit = 0;  // "Recording..." in light text
  for (int y = 16; y < 32; ++y)
    for (int x = 36; x < 130; ++x) lit += s.at(x, y).r > 100;
  EXPECT_GT(lit, 60);
}

TEST_F(RealOverlay, EscapeCancels) {
  ASSERT_TRUE(openRecordingOverlay());
  EXPECT_EQ(runAndPress("Escape", nullptr), RecordingOutcome::cancelled);
}

// A window manager may shrink the window to one pixel (xdotool stands in for a tiling manager
// here): the window keeps drawing and its close button still cancels the recording.
TEST_F(RealOverlay, ShrunkToOnePixelItKeepsDrawingAndClosesOnItsButton) {
  ASSERT_TRUE(openRecordingOverlay());
  const auto window = test::waitForWindow("Orrindal");
  ASSERT_TRUE(window);
  MicCapture mic = openScriptedMic();
  bool shrinking = false, closing = false, guarded = false;
  long tinyFrames = 0;
  gfx::setFrameHook([&](long frame) {
    if (!shrinking)
      shrinking = spawnDetached({"xdotool", "windowsize", *window, "1", "1"}).has_value();
    if (GetScreenWidth() == 1 && GetScreenHeight() == 1) ++tinyFrames;
    if (tinyFrames == 3) closing = test::sendCloseRequest(*window);
    if (frame > 3000) {  // never hang on a lost resize or close
      guarded = true;
      gfx::requestWindowClose();
    }
  });
  EXPECT_EQ(runRecordingOverlay(mic), RecordingOutcome::cancelled);
  EXPECT_TRUE(shrinking);
  EXPECT_TRUE(closing) << "the window never drew at 1x1";
  EXPECT_GE(tinyFrames, 3);
  EXPECT_FALSE(guarded) << "the close button did not end the window";
}

}  // namespace
}  // namespace orrindal
