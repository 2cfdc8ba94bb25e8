// The layer on a real window under Xvfb: what is drawn reaches the screen's pixels, and the
// window state the layer keeps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "assets/assets.h"
#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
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

}  // namespace
}  // namespace orrindal
