// The layer on a real window under Xvfb: what is drawn reaches the screen's pixels, and the
// window state the layer keeps.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "gfx/gfx_ext.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using gfx::Screenshot;

bool sameColor(Color a, Color b, int tol = 0) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// Draws one frame with `draw` and returns its pixels.
Screenshot drawAndGrab(const std::function<void()>& draw) {
  Screenshot shot;
  gfx::setFrameHook([&](long) { shot = gfx::readScreenPixels(); });
  BeginDrawing();
  draw();
  EndDrawing();
  gfx::setFrameHook(nullptr);
  return shot;
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureXvfb();
    gfx::useRealPlatform();
  }
  void TearDown() override { CloseWindow(); }
};

TEST_F(RealWindow, ShapesAndTextReachThePixels) {
  InitWindow(320, 200, "layer");
  ASSERT_TRUE(IsWindowReady());
  Font font = LoadFontFromMemory(".ttf", assets::uiFont().data(),
                                 static_cast<int>(assets::uiFont().size()), 32, nullptr, 0);
  ASSERT_TRUE(IsFontValid(font));
  Screenshot s = drawAndGrab([&] {
    ClearBackground({26, 26, 38, 255});
    DrawRectangle(10, 10, 40, 30, {255, 0, 0, 255});
    DrawRectangleLinesEx({60, 10, 40, 30}, 2, {0, 255, 0, 255});
    DrawCircle(140, 25, 10, {0, 0, 255, 255});
    // Counter-clockwise and clockwise corner orders both fill.
    DrawTriangle({170, 10}, {170, 40}, {200, 25}, {255, 255, 0, 255});
    DrawTriangle({210, 10}, {240, 25}, {210, 40}, {255, 0, 255, 255});
    DrawRectangle(250, 10, 40, 30, {255, 255, 255, 255});
    DrawRectangle(250, 10, 40, 30, {0, 0, 0, 128});  // blended half over white
    DrawTextEx(font, "Recording...", {10, 60}, 32, 0, {240, 240, 240, 255});
    DrawText("DEFAULT 123", 10, 120, 20, {240, 240, 240, 255});
  });
  if (const char* keep = std::getenv("ORRINDAL_KEEP_SHOTS")) {
    gfx::saveScreenshotPng(s, std::string(keep) + "/layer.png");
  }
  UnloadFont(font);
  ASSERT_EQ(s.width, 320);
  ASSERT_EQ(s.height, 200);
  EXPECT_TRUE(sameColor(s.at(5, 5), {26, 26, 38, 255}));
  EXPECT_TRUE(sameColor(s.at(30, 25), {255, 0, 0, 255}));
  EXPECT_TRUE(sameColor(s.at(49, 39), {255, 0, 0, 255}));
  EXPECT_TRUE(sameColor(s.at(50, 40), {26, 26, 38, 255}));
  EXPECT_TRUE(sameColor(s.at(60, 10), {0, 255, 0, 255}));
  EXPECT_TRUE(sameColor(s.at(61, 38), {0, 255, 0, 255}));
  EXPECT_TRUE(sameColor(s.at(80, 25), {26, 26, 38, 255}));
  EXPECT_TRUE(sameColor(s.at(140, 25), {0, 0, 255, 255}));
  EXPECT_TRUE(sameColor(s.at(175, 25), {255, 255, 0, 255}));
  EXPECT_TRUE(sameColor(s.at(215, 25), {255, 0, 255, 255}));
  EXPECT_TRUE(sameColor(s.at(270, 25), {127, 127, 127, 255}, 2));
  int lit = 0;
  for (int y = 60; y < 100; ++y)
    for (int x = 10; x < 200; ++x) lit += s.at(x, y).r > 128;
  EXPECT_GT(lit, 200);
  lit = 0;
  for (int y = 120; y < 140; ++y)
    for (int x = 10; x < 200; ++x) lit += s.at(x, y).r > 128;
  EXPECT_GT(lit, 100);
}

TEST_F(RealWindow, TexturesScaleFlipAndDecodeJpeg) {
  test::TempDir dir;
  // A 2 x 1 image: red then blue, as PNG and as JPEG.
  unsigned char px[] = {255, 0, 0, 255, 0, 0, 255, 255};
  gfx::Screenshot img;
  img.width = 2;
  img.height = 1;
  img.rgba.assign(px, px + 8);
  ASSERT_TRUE(gfx::saveScreenshotPng(img, dir.file("rb.png")));
  InitWindow(200, 100, "textures");
  ASSERT_TRUE(IsWindowReady());
  Texture2D tex = LoadTexture(dir.file("rb.png").c_str());
  ASSERT_TRUE(IsTextureValid(tex));
  EXPECT_EQ(tex.width, 2);
  EXPECT_FALSE(IsTextureValid(LoadTexture(dir.file("missing.png").c_str())));
  Screenshot s = drawAndGrab([&] {
    ClearBackground({0, 0, 0, 255});
    DrawTexturePro(tex, {0, 0, 2, 1}, {10, 10, 40, 20}, {0, 0}, 0, WHITE);
    DrawTexturePro(tex, {0, 0, -2, 1}, {60, 10, 40, 20}, {0, 0}, 0, WHITE);  // flipped
    DrawTexturePro(tex, {0, 0, 2, 1}, {110, 10, 40, 20}, {0, 0}, 0, {255, 255, 255, 128});
  });
  UnloadTexture(tex);
  EXPECT_TRUE(sameColor(s.at(15, 20), {255, 0, 0, 255}));
  EXPECT_TRUE(sameColor(s.at(45, 20), {0, 0, 255, 255}));
  EXPECT_TRUE(sameColor(s.at(65, 20), {0, 0, 255, 255}));
  EXPECT_TRUE(sameColor(s.at(95, 20), {255, 0, 0, 255}));
  EXPECT_TRUE(sameColor(s.at(115, 20), {128, 0, 0, 255}, 2));
  EXPECT_TRUE(sameColor(s.at(55, 20), {0, 0, 0, 255}));

  // JPEG through stb: three channels, converted to RGBA on request.
  Image png = LoadImage(dir.file("rb.png").c_str());
  ASSERT_TRUE(IsImageValid(png));
  EXPECT_EQ(png.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  UnloadImage(png);
  std::vector<unsigned char> gray(64 * 64 * 3, 90);
  ASSERT_TRUE(stbi_write_jpg(dir.file("g.jpg").c_str(), 64, 64, 3, gray.data(), 90));
  Image jpg = LoadImage(dir.file("g.jpg").c_str());
  ASSERT_TRUE(IsImageValid(jpg));
  EXPECT_EQ(jpg.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8);
  ImageFormat(&jpg, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  EXPECT_EQ(jpg.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  auto* p = static_cast<unsigned char*>(jpg.data);
  EXPECT_NEAR(p[0], 90, 3);
  EXPECT_EQ(p[3], 255);
  UnloadImage(jpg);
  test::writeFile(dir.file("bad.png"), "not an image");
  EXPECT_FALSE(IsImageValid(LoadImage(dir.file("bad.png").c_str())));
}

TEST_F(RealWindow, KeyboardMouseAndTextFromTheWindowSystem) {
  // Opened the way the workspace opens its window.
  SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_MSAA_4X_HINT);
  InitWindow(300, 200, "gfx input");
  SetConfigFlags(0);
  ASSERT_TRUE(IsWindowReady());
  SetWindowMinSize(200, 150);
  SetExitKey(KEY_NULL);
  SetWindowFocused();
  // At 5 frames a second every tap lands between two frames: it must still count as a press.
  SetTargetFPS(5);
  const auto id = test::waitForWindow("gfx input", test::kStartSeconds);
  ASSERT_TRUE(id);
  (void)spawnDetached({"xdotool", "windowfocus", "--sync", *id, "mousemove", "--window", *id, "30",
                       "40", "click", "1", "key", "F5", "type",
                       "hi"});  // "type" takes every argument after it
  bool clicked = false, f5 = false;
  Vector2 at{0, 0};
  std::string typed;
  for (int frame = 0; frame < 100 && !(clicked && f5 && typed.size() >= 2); ++frame) {
    BeginDrawing();
    ClearBackground(BLACK);
    EndDrawing();
    if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
      clicked = true;
      at = GetMousePosition();
    }
    f5 = f5 || IsKeyPressed(KEY_F5);
    for (int ch = GetCharPressed(); ch != 0; ch = GetCharPressed()) typed += static_cast<char>(ch);
  }
  EXPECT_TRUE(clicked);
  EXPECT_EQ(at.x, 30);
  EXPECT_EQ(at.y, 40);
  EXPECT_EQ(typed, "hi");
  EXPECT_TRUE(f5);
  EXPECT_FALSE(WindowShouldClose());
  SetWindowSize(640, 480);
  EXPECT_EQ(GetScreenWidth(), 640);
  EXPECT_EQ(GetScreenHeight(), 480);
  SetExitKey(KEY_ESCAPE);
}

// One xdotool run sends its keys within a millisecond or so: the X server stamps many of them
// with the same time. Each press of Enter and BackSpace, the same key over and over, must still
// reach the frame's events once, and every typed "d" its character.
TEST_F(RealWindow, EveryPressOfABurstArrivesThoughTheServerStampsThemAlike) {
  InitWindow(300, 200, "gfx burst");
  ASSERT_TRUE(IsWindowReady());
  SetExitKey(KEY_NULL);
  SetTargetFPS(60);
  const auto id = test::waitForWindow("gfx burst", test::kStartSeconds);
  ASSERT_TRUE(id);
  std::vector<std::string> argv{"xdotool", "windowfocus", "--sync", *id, "key", "--delay", "0"};
  constexpr int kEach = 25;
  for (const char* key : {"Return", "BackSpace", "d"})
    for (int i = 0; i < kEach; ++i) argv.emplace_back(key);
  argv.emplace_back("z");  // the last key: once its character is here, so is everything
  ASSERT_TRUE(spawnDetached(argv));
  int enters = 0, backspaces = 0, ds = 0;
  bool last = false;
  const test::Deadline deadline(60);
  while (!last && !deadline.passed()) {
    BeginDrawing();
    ClearBackground(BLACK);
    EndDrawing();
    for (const InputEvent& e : GetInputEvents()) {
      if (e.kind == INPUT_EVENT_KEY && !e.repeat) {
        enters += e.key == KEY_ENTER;
        backspaces += e.key == KEY_BACKSPACE;
      }
      if (e.kind == INPUT_EVENT_CHAR) {
        ds += e.codepoint == 'd';
        last = last || e.codepoint == 'z';
      }
    }
  }
  ASSERT_TRUE(last) << "the burst never arrived";
  EXPECT_EQ(enters, kEach);
  EXPECT_EQ(backspaces, kEach);
  EXPECT_EQ(ds, kEach);
}

// A window resting at its idle rate (here one frame a second, after the pacer's quiet frames)
// takes a key at once: the key's arrival ends the wait for the frame that takes it, instead of
// the wait running out its second, and the rate is back up for the frames after it.
TEST_F(RealWindow, AKeyEndsTheIdleWaitAndWakesTheWindow) {
  InitWindow(200, 120, "gfx wake");
  ASSERT_TRUE(IsWindowReady());
  SetExitKey(KEY_NULL);
  FramePacer pacer(60, 1);
  // When the last frame ended, on GetTime's clock: its frame times summed from InitWindow, where
  // that clock and the first frame start.
  double frameEnd = 0;
  auto frame = [&] {
    pacer.beforeFrame(false);
    BeginDrawing();
    ClearBackground(BLACK);
    EndDrawing();
    frameEnd += GetFrameTime();
  };
  const auto id = test::waitForWindow("gfx wake", test::kStartSeconds);
  ASSERT_TRUE(id);
  const test::Deadline deadline(test::kStartSeconds);
  for (int attempt = 1;; ++attempt) {
    while (pacer.fps() != 1 && !deadline.passed()) frame();
    ASSERT_EQ(pacer.fps(), 1) << "the window never came to rest";
    ASSERT_TRUE(spawnDetached({"xdotool", "windowfocus", "--sync", *id, "key", "a"}));
    std::optional<InputEvent> key;
    while (!key && !deadline.passed()) {
      frame();
      for (const InputEvent& e : GetInputEvents())
        if (e.kind == INPUT_EVENT_KEY && e.key == KEY_A) key = e;
    }
    ASSERT_TRUE(key) << "the key never arrived";
    // A key that came before the frame ended came while the frame waited: its arrival, not a
    // refresh or the end of the period, must have ended the wait. One that came only after the
    // wait (a loaded machine's frame that ran late) tells nothing: the window rests and takes
    // another.
    if (key->time < frameEnd) {
      EXPECT_EQ(gfx::windowState().wokenBy, key->serial)
          << "the frame that took the key did not end its wait when the key came";
      break;
    }
    ASSERT_LT(attempt, 5) << "no key came while the window waited for its next frame";
  }
  pacer.beforeFrame(false);
  EXPECT_EQ(pacer.fps(), 60);
}

TEST_F(RealWindow, AnUnchangedPictureStaysShownAndIsDrawnAgainWhenTheWindowComesBack) {
  // Frames that repeat the last one are not drawn again: the screen must still show them, and a
  // window whose picture the X server dropped (unmapped and mapped again) must get it back.
  const std::string& display = test::ensureXvfb();
  InitWindow(160, 100, "kept picture");
  ASSERT_TRUE(IsWindowReady());
  SetWindowPosition(40, 30);
  const Color red{200, 30, 40, 255};
  auto frame = [&] {
    BeginDrawing();
    ClearBackground(red);
    EndDrawing();
  };
  for (int i = 0; i < 5; ++i) frame();
  auto id = test::waitForWindow("kept picture");
  ASSERT_TRUE(id);
  // The pixel in the middle of the window as the X server has it, not as the frame had it.
  auto screenPixel = [&]() -> std::optional<Color> {
    const std::string where = display + "+120,80";
    auto run =
        runCollect({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "1x1", "-i",
                    where, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                   test::toolRun({.timeout_seconds = 60}));
    if (!run || run->exit_code != 0 || run->out.size() != 3) return std::nullopt;
    return Color{static_cast<unsigned char>(run->out[0]), static_cast<unsigned char>(run->out[1]),
                 static_cast<unsigned char>(run->out[2]), 255};
  };
  // The same frame again and again, until the X server shows it (ffmpeg is another client: the
  // first grab may come before our frames have reached the screen).
  auto shownAfterFrames = [&] {
    for (const test::Deadline deadline(60); !deadline.passed();) {
      frame();
      auto p = screenPixel();
      if (p && sameColor(*p, red, 2)) return true;
    }
    return false;
  };
  EXPECT_TRUE(shownAfterFrames());

  auto cycled = runQuiet({"xdotool", "windowunmap", "--sync", *id, "windowmap", "--sync", *id},
                         test::toolRun({.timeout_seconds = 60}));
  ASSERT_TRUE(cycled && *cycled == 0);
  // The same frame again and again, until the X server's request to redraw has been seen.
  EXPECT_TRUE(shownAfterFrames());
}

}  // namespace
}  // namespace orrindal
