// Where a small window goes: centred on its monitor, and kept inside the monitor's work area,
// shrunk to it when larger. The placement rules on scripted monitors, and the real snippets
// window (880 x 600) on an 800 x 600 X screen.
#include "ui/small_window.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "tests/support/test_support.h"
#include "tests/support/window_program.h"

namespace orrindal {
namespace {

TEST(SmallWindow, IsCentredInsideTheWorkArea) {
  struct Case {
    std::string name;
    gfx::ScriptedMonitor monitor;
    int width, height;
    int x, y, w, h;  // where the window ends up
  };
  const std::vector<Case> cases{
      {"fits: centred on the monitor", {0, 0, 1920, 1080}, 420, 130, 750, 475, 420, 130},
      {"fits beside a panel: the same place",
       {0, 0, 1920, 1080, 0, 30, 1920, 1050},
       420,
       130,
       750,
       475,
       420,
       130},
      {"wider and taller than the screen", {0, 0, 800, 600}, 880, 600, 0, 0, 800, 600},
      {"larger than the space beside a panel",
       {0, 0, 800, 600, 0, 24, 800, 576},
       880,
       600,
       0,
       24,
       800,
       576},
      {"a monitor off the origin, with its own work area",
       {1920, 0, 800, 600, 1960, 0, 760, 600},
       880,
       300,
       1960,
       150,
       760,
       300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::useScriptedPlatform(
        {}, {.monitors = {c.monitor}, .windowX = c.monitor.x, .windowY = c.monitor.y});
    ASSERT_TRUE(ui::openSmallWindow(c.width, c.height, "Orrindal Test"));
    const gfx::WindowState s = gfx::windowState();
    EXPECT_EQ((std::vector<int>{s.x, s.y, s.width, s.height}),
              (std::vector<int>{c.x, c.y, c.w, c.h}));
    ui::closeSmallWindow();
  }
  gfx::useRealPlatform();
}

// The list windows' layout at any size the window system gives: never below 1 x 1 or a panel of
// negative size, and the rows that fit whole above the panel's lower edge (4 pixels above the
// window's), one at least and never more than the window shows.
TEST(SmallWindowLayout, SizePanelAndTheRowsThatFitWhole) {
  constexpr ui::SmallWindowRows kRows{124, 52, 58, 8};  // the snippets window's
  struct Case {
    int width, height;
    float w, h, panelW, panelH;
    std::size_t rows;
  } cases[] = {
      {880, 600, 880, 600, 876, 596, 8},  // its own size: all eight
      {880, 2000, 880, 2000, 876, 1996, 8},
      {400, 238, 400, 238, 396, 234, 2},  // the second row ends on the panel's edge
      {400, 237, 400, 237, 396, 233, 1},  // one pixel short of it
      {3, 3, 3, 3, 0, 0, 1},
      {1, 1, 1, 1, 0, 0, 1},
      {0, -5, 1, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const ui::SmallWindowLayout l = ui::smallWindowLayout(c.width, c.height, kRows);
    EXPECT_EQ((std::vector<float>{l.width, l.height, l.panel.x, l.panel.y, l.panel.width,
                                  l.panel.height}),
              (std::vector<float>{c.w, c.h, 2, 2, c.panelW, c.panelH}))
        << c.width << "x" << c.height;
    EXPECT_EQ(l.rows, c.rows) << c.width << "x" << c.height;
  }
}

TEST(SmallWindowProgram, TheSnippetsWindowStaysOnAScreenSmallerThanItself) {
  test::ensureXvfb("800x600x24");
  test::TempDir home;
  test::BinaryRun run;
  std::atomic<bool> done{false};
  auto worker = startThread([&] {
    run = test::runBinary({"--snippets"}, {{"HOME", home.path()}});
    done = true;
  });
  ASSERT_TRUE(worker);
  auto window = test::waitForWindow("Orrindal Snippets");
  EXPECT_TRUE(window) << "no snippets window";
  std::optional<std::array<int, 4>> g;
  if (window) {
    // The window maps at its first place and is moved once drawn: wait until it is inside.
    const bool inside = test::waitFor(
        [&] {
          g = test::windowGeometry(*window);
          return g && (*g)[0] >= 0 && (*g)[1] >= 0 && (*g)[0] + (*g)[2] <= 800 &&
                 (*g)[1] + (*g)[3] <= 600;
        },
        60);
    ASSERT_TRUE(g) << "no geometry";
    EXPECT_TRUE(inside) << "x " << (*g)[0] << " y " << (*g)[1] << " width " << (*g)[2] << " height "
                        << (*g)[3];
    EXPECT_EQ((*g)[2], 800);  // as wide as the screen, not wider
  }
  // Esc is a cancel by the user: the mode ends well.
  if (window)
    test::repeatUntil([&] { test::pressKey(*window, "Escape"); }, [&] { return done.load(); });
  worker->join();
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace orrindal
