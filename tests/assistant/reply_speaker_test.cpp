// The reply speaker: what the conversation window draws (draw trace on the scripted platform),
// how it closes (speech ended, keys, close control, failures) while the call always waits for the
// speech, and one real window under Xvfb read back from its pixels while a slow player runs.
#include "assistant/reply_speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "assistant/tts/speak.h"
#include "gfx/gfx_test_support.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

namespace fs = std::filesystem;
using gfx::DrawKind;
using gfx::DrawOp;
using gfx::InputScript;

constexpr Color kBg{26, 26, 38, 255};
constexpr Color kLight{240, 240, 240, 255};
constexpr Color kDim{160, 160, 170, 255};
constexpr Color kAccent{77, 179, 255, 255};
constexpr Color kDivider{58, 58, 74, 255};

bool sameColor(Color a, Color b, int tol = 0) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

std::int64_t readNanos(const std::string& path) { return std::stoll(test::readFile(path)); }

// The speech runs through a stub that holds it until the file "go" appears and then notes when it
// ended ("ended", nanoseconds since 1970). Every test writes "go" once its window has shown what
// it waits for; the stub's own bound (kHoldSeconds) only keeps a test whose window never got
// there from hanging, and lies far beyond what a busy machine takes to open a window. Without
// assets it is the user's speech command, which also keeps the text it was given.
constexpr int kHoldSeconds = 120;

class ReplySpeaker : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    // Fifty turns of 20 ms a second (more time on a busy machine, never less).
    const std::string hold = "i=0; while [ ! -e '" + dir.file("go") + "' ] && [ $i -lt " +
                             std::to_string(kHoldSeconds * 50) +
                             " ]; do sleep 0.02; "
                             "i=$((i+1)); done; date +%s%N > '" +
                             dir.file("ended") + "'";
    test::writeStub(bin, "paplay", "PATH=/usr/bin:/bin\n" + hold);
    fs::create_symlink("/usr/bin/ffmpeg", bin + "/ffmpeg");
    config.tts_command = "PATH=/usr/bin:/bin; cat \"$ORRINDAL_TTS_TEXT_FILE\" > '" +
                         dir.file("spoken.txt") + "'; " + hold;
  }
  void TearDown() override {
    gfx::setFrameHook(nullptr);
    gfx::stopDrawTrace();
    gfx::useRealPlatform();
  }
  void go() const { test::writeFile(dir.file("go"), ""); }
  std::int64_t ended() const { return readNanos(dir.file("ended")); }

  test::TempDir dir;
  std::string bin = dir.file("bin");
  test::ScopedEnv path{"PATH", bin};
  test::ScopedEnv tmpdir{"TMPDIR", dir.path()};
  test::ScopedEnv noAssets{"SUPERTONIC_ASSETS", std::nullopt};
  Config config;
};

std::vector<DrawOp> opsOfFrame(const std::vector<DrawOp>& ops, long frame) {
  std::vector<DrawOp> out;
  for (const auto& op : ops)
    if (op.frame == frame) out.push_back(op);
  return out;
}

TEST_F(ReplySpeaker, WindowDrawsTheLayoutAndClosesWhenTheSpeechEnds) {
  gfx::useScriptedPlatform();
  gfx::startDrawTrace();
  gfx::setFrameHook([&](long frame) {
    if (frame == 3) go();
  });
  const std::string user = "What is the weather like?";
  std::string reply;
  for (int i = 0; reply.size() < 600; ++i) reply += "word" + std::to_string(i) + " ";
  test::StderrCapture capture;
  speakReplyWithWindow(config, user, reply, "en");
  const std::string err = capture.text();
  auto ops = gfx::takeDrawTrace();

  // The whole reply was spoken, although the window shows only seven lines of it.
  EXPECT_EQ(test::readFile(dir.file("spoken.txt")), std::string(trim(reply)));
  EXPECT_FALSE(gfx::windowState().ready);
  EXPECT_NE(err.find("info: overlay init: 760x360 transparent=false\n"), std::string::npos);
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;

  const auto frame = opsOfFrame(ops, 2);
  ASSERT_EQ(frame.size(), 16u);
  auto expectOp = [](const DrawOp& op, DrawKind kind, Color color) {
    EXPECT_EQ(op.kind, kind);
    EXPECT_TRUE(sameColor(op.color, color));
  };
  expectOp(frame[0], DrawKind::Clear, kBg);
  expectOp(frame[1], DrawKind::Rectangle, kBg);
  EXPECT_EQ(frame[1].rec.x, 2);
  EXPECT_EQ(frame[1].rec.y, 2);
  EXPECT_EQ(frame[1].rec.width, 756);
  EXPECT_EQ(frame[1].rec.height, 356);
  expectOp(frame[2], DrawKind::RectangleLines, kLight);
  EXPECT_EQ(frame[2].thick, 2);
  EXPECT_EQ(frame[2].rec.width, 756);
  expectOp(frame[3], DrawKind::Circle, kAccent);
  EXPECT_EQ(frame[3].a.x, 26);
  EXPECT_EQ(frame[3].a.y, 28);
  EXPECT_EQ(frame[3].radius, 6);

  struct Text {
    std::string text;
    float x, y, size;
    Color color;
  };
  std::vector<Text> texts{{"You", 40, 20, 15, kDim}, {user, 24, 44, 16, kLight}};
  std::vector<Text> after{{"Assistant", 24, 134, 15, kAccent}};
  for (int j = 0; j < 7; ++j)
    after.push_back({reply.substr(72 * j, 72), 24, 160 + 22.0f * j, 18, kLight});
  after.push_back({"Speaking...   [Enter/ESC] dismiss", 24, 334, 13, kDim});
  auto expectText = [&](const DrawOp& op, const Text& t) {
    SCOPED_TRACE(t.text);
    expectOp(op, DrawKind::Text, t.color);
    EXPECT_EQ(op.text, t.text);
    EXPECT_EQ(op.rec.x, t.x);
    EXPECT_EQ(op.rec.y, t.y);
    EXPECT_EQ(op.fontSize, t.size);
    EXPECT_EQ(op.spacing, 0);
    EXPECT_FALSE(op.defaultFont);
  };
  expectText(frame[4], texts[0]);
  expectText(frame[5], texts[1]);
  expectOp(frame[6], DrawKind::Line, kDivider);
  EXPECT_EQ(static_cast<int>(frame[6].a.x), 24);
  EXPECT_EQ(static_cast<int>(frame[6].a.y), 124);
  EXPECT_EQ(static_cast<int>(frame[6].b.x), 736);
  EXPECT_EQ(frame[6].thick, 1);
  for (std::size_t i = 0; i < after.size(); ++i) expectText(frame[7 + i], after[i]);
}

TEST_F(ReplySpeaker, DismissingClosesTheWindowButWaitsForTheSpeech) {
  struct Case {
    const char* name;
    InputScript input;
  };
  const std::vector<Case> cases{
      {"Enter", InputScript().at(2).tap(KEY_ENTER)},
      {"keypad Enter", InputScript().at(2).tap(KEY_KP_ENTER)},
      {"Escape", InputScript().at(2).tap(KEY_ESCAPE)},
      {"close control", InputScript().at(2).requestClose()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.file("go"));
    fs::remove(dir.file("ended"));
    gfx::useScriptedPlatform(c.input);
    std::atomic<std::int64_t> lastFrame{0};
    std::atomic<long> frames{0};
    gfx::setFrameHook([&](long) {
      lastFrame = nowNanos();
      ++frames;
    });
    // The speech goes on for a while after the window has drawn its first frame; a window that
    // ignored the key would keep drawing meanwhile.
    std::thread release([&] {
      EXPECT_TRUE(test::waitFor([&] { return frames.load() >= 2; }, test::kStartSeconds))
          << "the window never drew its second frame";
      sleepMillis(300);
      go();
    });
    speakReplyWithWindow(config, "hi", "hello there", "en");
    release.join();
    ASSERT_TRUE(test::fileExists(dir.file("ended")));
    EXPECT_LT(lastFrame.load(), ended());
    EXPECT_LE(frames.load(), 3);
    EXPECT_FALSE(gfx::windowState().ready);
  }
}

// A window manager may give the window any size, down to one pixel: it draws its fixed layout
// (clipped by the window system) at every size and still closes on the close control or a key.
TEST_F(ReplySpeaker, TheWindowWorksAtEverySizeDownToOnePixel) {
  const std::vector<std::tuple<int, int, InputScript>> cases{
      {1, 1, InputScript().at(6).requestClose()},
      {760, 1, InputScript().at(6).tap(KEY_ENTER)},
      {1, 360, InputScript().at(6).tap(KEY_ESCAPE)},
  };
  for (const auto& [w, h, input] : cases) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    fs::remove(dir.file("go"));
    gfx::useScriptedPlatform(input);
    gfx::startDrawTrace();
    std::vector<std::pair<int, int>> sizes;  // the size each frame was drawn at
    std::atomic<long> frames{0};
    gfx::setFrameHook([&, w = w, h = h](long frame) {
      sizes.emplace_back(GetScreenWidth(), GetScreenHeight());
      if (frame == 2) SetWindowSize(w, h);
      ++frames;
    });
    // The speech outlasts the window's frames: only the input can end the window.
    std::thread release([&] {
      EXPECT_TRUE(test::waitFor([&] { return frames.load() >= 6; }, test::kStartSeconds))
          << "the window never drew its sixth frame";
      go();
    });
    speakReplyWithWindow(config, "hi", "hello there", "en");
    release.join();
    gfx::setFrameHook(nullptr);
    auto ops = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    EXPECT_FALSE(gfx::windowState().ready);
    ASSERT_GE(sizes.size(), 6u);
    EXPECT_EQ(sizes[5], std::make_pair(w, h));
    std::vector<std::string> before, after;
    for (const auto& op : opsOfFrame(ops, 2)) before.push_back(op.text);
    for (const auto& op : opsOfFrame(ops, 5)) after.push_back(op.text);
    EXPECT_EQ(after, before);
    EXPECT_NE(std::find(after.begin(), after.end(), "hello there"), after.end());
  }
}

TEST_F(ReplySpeaker, FailuresStillEndInSpokenOrReportedSpeech) {
  gfx::useScriptedPlatform();
  go();

  // A failing speech: one warning, and the window closes by itself.
  config.tts_command = "exit 3";
  {
    test::StderrCapture capture;
    speakReplyWithWindow(config, "hi", "hello", "en");
    const std::string err = capture.text();
    EXPECT_NE(err.find("warning: tts failed: error.TtsCommandFailed\n"), std::string::npos);
    EXPECT_EQ(err.find("warning"), err.rfind("warning")) << err;
  }

  // No worker thread: spoken on this thread, no window at all.
  config.tts_command =
      "PATH=/usr/bin:/bin; cat \"$ORRINDAL_TTS_TEXT_FILE\" > '" + dir.file("spoken.txt") + "'";
  {
    test::StderrCapture capture;
    speakReplyWithWindowUsing(
        // NOLINTNEXTLINE(performance-unnecessary-value-param): the starter type takes it by value
        [](std::function<void()>) -> Result<Thread> {
          return Unexpected(Error::ThreadSpawnFailed);
        },
        config, "hi", "spoken anyway", "en");
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(test::readFile(dir.file("spoken.txt")), "spoken anyway");
  }

  // No window: the call still waits for the speech.
  gfx::useScriptedPlatform({}, {.failOpen = true});
  fs::remove(dir.file("spoken.txt"));
  {
    test::StderrCapture capture;
    speakReplyWithWindow(config, "hi", "still spoken", "en");
    EXPECT_NE(capture.text().find("error: overlay window init failed\n"), std::string::npos);
    EXPECT_EQ(test::readFile(dir.file("spoken.txt")), "still spoken");
  }
}

// A real window under Xvfb while the native road plays through a slow stub player.
TEST_F(ReplySpeaker, RealWindowShowsTheExchangeWhileTheReplyPlays) {
  {
    test::ScopedEnv systemPath("PATH", "/usr/bin:/bin");
    test::ensureXvfb();
  }
  gfx::useRealPlatform();
  config.tts_command.reset();
  config.tts_assets_dir = test::makeTtsAssets(dir);
  gfx::Screenshot shot;
  long frames = 0;
  gfx::setFrameHook([&](long frame) {
    frames = frame;
    if (frame == 5) {
      shot = gfx::readScreenPixels();
      go();
    }
    if (frame > 900) gfx::requestWindowClose();  // never hang
  });
  test::StderrCapture capture;
  speakReplyWithWindow(config, "Tell me a joke", "Why did the chicken cross the road?", "en");
  const std::string err = capture.text();
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  ASSERT_TRUE(test::fileExists(dir.file("ended")));  // the player ran to its end
  EXPECT_LT(frames, 900);                            // and the window closed by itself
  EXPECT_FALSE(gfx::windowState().ready);
  if (const char* keep = std::getenv("ORRINDAL_KEEP_SHOTS"))
    gfx::saveScreenshotPng(shot, std::string(keep) + "/conversation.png");

  ASSERT_EQ(shot.width, 760);
  ASSERT_EQ(shot.height, 360);
  EXPECT_TRUE(sameColor(shot.at(0, 0), kBg));
  EXPECT_TRUE(sameColor(shot.at(2, 200), kLight));  // 2-pixel outline
  EXPECT_TRUE(sameColor(shot.at(3, 200), kLight));
  EXPECT_TRUE(sameColor(shot.at(4, 200), kBg));
  EXPECT_TRUE(sameColor(shot.at(757, 200), kLight));
  EXPECT_TRUE(sameColor(shot.at(400, 357), kLight));
  EXPECT_TRUE(sameColor(shot.at(26, 28), kAccent));  // the dot
  EXPECT_TRUE(sameColor(shot.at(26, 36), kBg));
  EXPECT_TRUE(sameColor(shot.at(400, 124), kDivider));
  EXPECT_TRUE(sameColor(shot.at(400, 126), kBg));
  // Lit pixels in each text's band: the user text, the "Assistant" label in the accent colour,
  // the reply and the hint.
  auto count = [&](int x0, int y0, int x1, int y1, auto pred) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += pred(shot.at(x, y));
    return n;
  };
  auto bright = [](Color c) { return c.r > 150 && c.g > 150 && c.b > 150; };
  auto bluish = [](Color c) { return c.b > 150 && c.r < 120; };
  EXPECT_GT(count(24, 44, 300, 64, bright), 50);
  EXPECT_GT(count(24, 134, 120, 152, bluish), 30);
  EXPECT_GT(count(24, 160, 500, 182, bright), 80);
  EXPECT_GT(count(24, 334, 300, 350, [](Color c) { return c.r > 90; }), 40);
  EXPECT_EQ(count(24, 200, 736, 320, bright), 0);  // a one-line reply leaves the rest empty
}

}  // namespace
}  // namespace orrindal
