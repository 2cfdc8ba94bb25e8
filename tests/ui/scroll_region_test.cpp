// The scroll region: its offset rules, and one frame of it on the scripted platform (the clip,
// the mouse kept to what shows, the wheel that lists inside did not take, a focus brought into
// view, nothing at all where the content fits).
#include <gtest/gtest.h>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "ui/scroll_region.h"
#include "ui/widgets.h"

namespace orrindal::ui {
namespace {

TEST(ScrollRegion, OffsetRules) {
  EXPECT_EQ(maxScrollOffset(1000, 400), 600);
  EXPECT_EQ(maxScrollOffset(300, 400), 0);
  EXPECT_EQ(clampScrollOffset(-5, 1000, 400), 0);
  EXPECT_EQ(clampScrollOffset(700, 1000, 400), 600);

  struct Reveal {
    float offset, top, bottom, view, expect;
  } reveals[] = {
      {100, 150, 200, 400, 100},   // already in view
      {100, 50, 90, 400, 50},      // above: its top at the view's top
      {100, 480, 540, 400, 140},   // below: its bottom at the view's bottom
      {100, 600, 1100, 400, 600},  // taller than the view: its top
  };
  for (const auto& c : reveals) {
    EXPECT_EQ(revealOffset(c.offset, c.top, c.bottom, c.view), c.expect) << c.top;
  }
  // Two notches down move two steps; up past the top stops at 0; down past the end at the end.
  EXPECT_EQ(wheelScrollOffset(100, -2, 1000, 400), 100 + 2 * kWheelStep);
  EXPECT_EQ(wheelScrollOffset(20, +1, 1000, 400), 0);
  EXPECT_EQ(wheelScrollOffset(590, -1, 1000, 400), 600);
}

class ScrollViewFrame : public ::testing::Test {
 protected:
  // One frame: a view at (100, 100, 400 x 300) over content `content` high, the mouse at (mx,
  // my) turning the wheel by `wheel`; `inside` runs between opening and ending the view.
  std::vector<gfx::DrawOp> frame(ScrollRegion& region, float content, float mx, float my,
                                 float wheel, const std::function<void(ScrollView&)>& inside) {
    gfx::InputScript in;
    in.at(0).mouseMove(mx, my);
    if (wheel != 0) in.wheel(wheel);
    gfx::useScriptedPlatform(in);
    InitWindow(800, 600, "scroll");
    gfx::startDrawTrace();
    BeginDrawing();
    {
      ScrollView view(region, {100, 100, 400, 300}, content, {100, 100, 400, 300}, BLACK);
      inside(view);
    }
    EndDrawing();
    auto trace = gfx::takeDrawTrace();
    gfx::stopDrawTrace();
    CloseWindow();
    gfx::useRealPlatform();
    return trace;
  }
  static bool clipped(const std::vector<gfx::DrawOp>& trace) {
    for (const auto& op : trace) {
      if (op.kind == gfx::DrawKind::Scissor) return true;
    }
    return false;
  }
};

TEST_F(ScrollViewFrame, ContentThatFitsIsLeftAlone) {
  ScrollRegion region{50, -1};
  bool hit = false;
  auto trace = frame(region, 300, 150, 450, -1, [&](ScrollView& v) {
    EXPECT_FALSE(v.scrolling());
    EXPECT_EQ(v.content().y, 100);        // the offset is dropped
    hit = mouseIn({100, 420, 100, 100});  // below the view: nothing limits the mouse
  });
  EXPECT_FALSE(clipped(trace));
  EXPECT_TRUE(hit);
  EXPECT_EQ(region.offset, 0);
}

TEST_F(ScrollViewFrame, TallContentIsClippedScrolledAndFollowsTheFocus) {
  ScrollRegion region;
  bool hitBelow = true, hitInside = false;
  auto trace = frame(region, 1000, 150, 150, -2, [&](ScrollView& v) {
    EXPECT_TRUE(v.scrolling());
    hitBelow = mouseIn({100, 90, 400, 600});  // the mouse is at y 150: inside the view
    hitInside = mouseIn({140, 140, 20, 20});
  });
  EXPECT_TRUE(clipped(trace));
  EXPECT_TRUE(hitBelow && hitInside);
  EXPECT_EQ(region.offset, 2 * kWheelStep);  // the unclaimed wheel scrolled

  // A list inside took the wheel: the view stays. Outside the view the mouse hits nothing.
  const float before = region.offset;
  bool outside = true;
  frame(region, 1000, 150, 450, -1, [&](ScrollView&) {
    claimWheel();
    outside = mouseIn({100, 420, 100, 100});
  });
  EXPECT_EQ(region.offset, before);
  EXPECT_FALSE(outside);

  // A new focus below the view scrolls just far enough; the same focus again does not move it.
  frame(region, 1000, 0, 0, 0, [&](ScrollView& v) {
    EXPECT_TRUE(v.follow(7, 800, 850));
    EXPECT_EQ(v.offset(), 550);
    EXPECT_EQ(v.content().y, 100 - 550);
  });
  region.offset = 0;
  frame(region, 1000, 0, 0, 0, [&](ScrollView& v) { EXPECT_FALSE(v.follow(7, 800, 850)); });
  EXPECT_EQ(region.offset, 0);
}

}  // namespace
}  // namespace orrindal::ui
