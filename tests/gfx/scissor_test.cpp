// The clip rectangle on a real window (pixels outside it stay untouched, also for what was batched
// before it began) and the scripted clock's stall, which the workspace tests use for long frames.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(Scissor, OnlyPixelsInsideTheClipAreDrawnAndTheNextFrameIsFree) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  InitWindow(200, 120, "scissor");
  ASSERT_TRUE(IsWindowReady());
  const Color bg{10, 10, 10, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255};
  gfx::Screenshot shot;
  gfx::setFrameHook([&](long) { shot = gfx::readScreenPixels(); });
  BeginDrawing();
  ClearBackground(bg);
  DrawRectangle(0, 0, 20, 20, green);  // batched before the clip: not clipped
  BeginScissorMode(50, 30, 40, 20);
  DrawRectangle(0, 0, 200, 120, red);
  EndScissorMode();
  DrawRectangle(180, 100, 20, 20, green);  // after the clip: drawn anywhere
  EndDrawing();
  ASSERT_EQ(shot.width, 200);
  EXPECT_TRUE(sameColor(shot.at(5, 5), green));
  EXPECT_TRUE(sameColor(shot.at(50, 30), red));
  EXPECT_TRUE(sameColor(shot.at(89, 49), red));
  EXPECT_TRUE(sameColor(shot.at(49, 30), bg));
  EXPECT_TRUE(sameColor(shot.at(90, 40), bg));
  EXPECT_TRUE(sameColor(shot.at(60, 29), bg));
  EXPECT_TRUE(sameColor(shot.at(60, 50), bg));
  EXPECT_TRUE(sameColor(shot.at(190, 110), green));

  // A clip left on at the end of a frame does not reach into the next one.
  BeginDrawing();
  ClearBackground(bg);
  BeginScissorMode(0, 0, 10, 10);
  EndDrawing();
  BeginDrawing();
  ClearBackground(bg);
  DrawRectangle(100, 60, 10, 10, red);
  EndDrawing();
  EXPECT_TRUE(sameColor(shot.at(105, 65), red));
  gfx::setFrameHook(nullptr);
  CloseWindow();
}

TEST(Scissor, TraceRecordsTheClipAndAStalledPollLengthensTheNextFrame) {
  gfx::useScriptedPlatform(gfx::InputScript().at(2).stall(3.0));
  InitWindow(300, 200, "stall");
  SetTargetFPS(60);
  gfx::startDrawTrace();
  std::vector<float> frameTimes;
  for (int f = 0; f < 4; ++f) {
    BeginDrawing();
    if (f == 0) {
      BeginScissorMode(1, 2, 3, 4);
      EndScissorMode();
    }
    EndDrawing();
    frameTimes.push_back(GetFrameTime());
  }
  auto trace = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  CloseWindow();
  gfx::useRealPlatform();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].kind, gfx::DrawKind::Scissor);
  EXPECT_EQ(trace[0].rec.x, 1);
  EXPECT_EQ(trace[0].rec.height, 4);
  EXPECT_EQ(trace[1].kind, gfx::DrawKind::ScissorEnd);
  // The stall arrives with the poll that starts frame 2, so frame 2 lasts the 3 s (already past
  // its pace, it does not wait).
  EXPECT_NEAR(frameTimes[1], 1.0 / 60, 1e-4);
  EXPECT_NEAR(frameTimes[2], 3.0, 1e-4);
  EXPECT_NEAR(frameTimes[3], 1.0 / 60, 1e-4);
}

}  // namespace
}  // namespace orrindal
