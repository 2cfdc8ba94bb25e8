// The kit's click path on the scripted platform: a click hits where it was pressed, whatever the
// pointer did after it before the frame ran, and every click of a late frame acts once, each in a
// frame of its own, with the time it reached the window.
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"

namespace orrindal {
namespace {

using gfx::InputScript;

void frame() {
  BeginDrawing();
  EndDrawing();
}

class Clicks : public ::testing::Test {
 protected:
  void open(InputScript script) {
    gfx::useScriptedPlatform(std::move(script));
    InitWindow(400, 300, "clicks");
    ASSERT_TRUE(IsWindowReady());
  }
  void TearDown() override {
    ui::setHitClip(nullptr);
    CloseWindow();
    gfx::useRealPlatform();
  }
};

TEST_F(Clicks, AClickHitsWhereItWasPressedNotWhereThePointerWent) {
  open(InputScript().at(1).mouseMove(20, 20).click(MOUSE_BUTTON_LEFT).mouseMove(300, 200));
  frame();
  const Rectangle pressed{10, 10, 20, 20}, pointer{290, 190, 20, 20};
  EXPECT_TRUE(ui::clicked());
  EXPECT_TRUE(ui::clickedIn(pressed));
  EXPECT_FALSE(ui::clickedIn(pointer));
  EXPECT_TRUE(ui::mouseIn(pointer));  // the hover look follows the pointer
  EXPECT_EQ(ui::clickPoint().x, 20);
  EXPECT_EQ(ui::clickPoint().y, 20);
  // Scrolled out of sight, the place cannot be hit.
  const Rectangle clip{100, 100, 300, 200};
  ui::setHitClip(&clip);
  EXPECT_FALSE(ui::clickedIn(pressed));
  ui::setHitClip(nullptr);
  // Taken by what it switched (a tab of a bar), the click is no one else's.
  ui::takeClick();
  EXPECT_FALSE(ui::clicked());
  EXPECT_FALSE(ui::clickedIn(pressed));
  frame();  // the release
  EXPECT_FALSE(ui::clicked());
  EXPECT_FALSE(ui::clickedIn(pressed));
}

// A button drawn every frame counts its clicks: each click once, however the clicks and the frames
// fall, and a right click not at all. Clicks of one late frame keep the time they reached the
// window, so two of them are a double click whatever the frames that take them.
TEST_F(Clicks, EveryClickActsOnceInAFrameOfItsOwn) {
  constexpr double kFrame = 1.0 / 60;  // the scripted window's frame time without a target
  struct Case {
    const char* name;
    InputScript script;
    std::size_t clicks;
    double at;  // when the clicks reached the window (the poll that took them), on GetTime's clock
  };
  std::vector<Case> cases{
      {"a click shorter than a frame", InputScript().at(1).click(MOUSE_BUTTON_LEFT), 1, kFrame},
      {"a press held over frames",
       InputScript().at(2).mouseDown(MOUSE_BUTTON_LEFT).at(4).mouseUp(MOUSE_BUTTON_LEFT), 1,
       2 * kFrame},
      {"three clicks in one late frame",
       InputScript()
           .at(1)
           .stall(2)
           .click(MOUSE_BUTTON_LEFT)
           .click(MOUSE_BUTTON_LEFT)
           .click(MOUSE_BUTTON_LEFT),
       3, 2 + kFrame},
      {"a right click among left ones",
       InputScript().at(1).click(MOUSE_BUTTON_RIGHT).click(MOUSE_BUTTON_LEFT), 1, kFrame},
  };
  const ui::ButtonStyle style{};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.script.at(0).mouseMove(50, 50));
    struct Click {
      int frame;         // the frame that took it
      double at;         // when its press reached the window
      double frameTime;  // GetTime in the frame that took it
    };
    std::vector<Click> clicks;
    for (int f = 0; f < 8; ++f) {
      BeginDrawing();
      if (ui::drawButton("+", {40, 40, 30, 30}, WHITE, false, true, style))
        clicks.push_back({f, ui::clickTime(), GetTime()});
      EndDrawing();
    }
    ASSERT_EQ(clicks.size(), c.clicks);
    for (std::size_t i = 0; i < clicks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(clicks[i].at, c.at, 1e-9);  // the press's own time, also in a later frame
      if (i > 0) {
        EXPECT_GT(clicks[i].frame, clicks[i - 1].frame);
      }
    }
    // The last of several clicks acts in a frame that runs later than they came.
    if (clicks.size() > 1) {
      EXPECT_GT(clicks.back().frameTime, clicks.back().at);
    }
    CloseWindow();
  }
}

}  // namespace
}  // namespace orrindal
