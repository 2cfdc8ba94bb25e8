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
  struct Case {
    const char* name;
    InputScript script;
    std::size_t clicks;
  };
  std::vector<Case> cases{
      {"a click shorter than a frame", InputScript().at(1).click(MOUSE_BUTTON_LEFT), 1},
      {"a press held over frames",
       InputScript().at(1).mouseDown(MOUSE_BUTTON_LEFT).at(3).mouseUp(MOUSE_BUTTON_LEFT), 1},
      {"three clicks in one late frame",
       InputScript()
           .at(1)
           .stall(2)
           .click(MOUSE_BUTTON_LEFT)
           .click(MOUSE_BUTTON_LEFT)
           .click(MOUSE_BUTTON_LEFT),
       3},
      {"a right click among left ones",
       InputScript().at(1).click(MOUSE_BUTTON_RIGHT).click(MOUSE_BUTTON_LEFT), 1},
  };
  const ui::ButtonStyle style{};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.script.at(0).mouseMove(50, 50));
    std::vector<double> times;
    for (int f = 0; f < 8; ++f) {
      BeginDrawing();
      if (ui::drawButton("+", {40, 40, 30, 30}, WHITE, false, true, style))
        times.push_back(ui::clickTime());
      EndDrawing();
    }
    EXPECT_EQ(times.size(), c.clicks);
    if (times.size() > 1) {
      EXPECT_EQ(times.front(), times.back());
    }
    CloseWindow();
  }
}

}  // namespace
}  // namespace orrindal
