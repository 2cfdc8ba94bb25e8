// Tabs taller than a 1366 x 768 window in a real window under Xvfb: the mouse wheel (sent through
// the X server, as a user's) scrolls the Settings tab until its last field, and the Player tab
// until its library table's rows, show whole; the pixels read back from the frame prove it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/process.h"
#include "player/player_layout.h"
#include "player/player_tab_view.h"
#include "player/player_widgets.h"
#include "tests/support/test_support.h"
#include "workspace/gui.h"
#include "workspace/settings_layout.h"
#include "workspace/settings_tab.h"

namespace orrindal {
namespace {

constexpr int kW = 1366, kH = 768;

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string describe(Color c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// A real 1366 x 768 window drawing `frame` every frame. The wheel is turned down over the window
// at (mx, my) by xdotool while the frames run, until `scrolled` holds (the evidence); then one
// more frame is read back and returned.
gfx::Screenshot scrollAndShoot(const char* title, const std::function<void()>& frame,
                               const std::function<bool()>& scrolled, int mx, int my) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  InitWindow(kW, kH, title);
  EXPECT_TRUE(IsWindowReady());
  gfx::Screenshot shot;
  if (!IsWindowReady()) return shot;
  SetTargetFPS(60);
  auto run = [&] {
    BeginDrawing();
    ClearBackground(kWindowBackground);
    frame();
    EndDrawing();
  };
  run();
  auto window = test::waitForWindow(title);
  EXPECT_TRUE(window);
  if (window) {
    auto wheel =
        Child::spawn({"xdotool", "mousemove", "--window", *window, "--sync", std::to_string(mx),
                      std::to_string(my), "click", "--repeat", "40", "--delay", "15", "5"},
                     {.stdin_pipe = false, .stdout_pipe = false});
    EXPECT_TRUE(wheel);
    const test::Deadline deadline(60);
    while (!scrolled() && !deadline.passed()) run();
    if (wheel) (void)wheel->wait(test::withinTest(30));
  }
  long shotFrame = -1;
  gfx::setFrameHook([&](long f) {
    if (f == shotFrame) shot = gfx::readScreenPixels();
  });
  shotFrame = gfx::windowState().frames;
  run();
  gfx::setFrameHook(nullptr);
  return shot;
}

TEST(ScrolledTabs, TheLastSettingsFieldComesIntoViewInARealWindow) {
  test::TempDir home;
  test::ScopedEnv homeVar("HOME", home.path());
  auto state = std::make_unique<GuiState>();
  Config config = defaultConfig();
  initSettingsForm(*state, config);
  state->layout = computeLayout(kW, kH);
  const Rectangle panel = state->layout.panel;
  const float content = settingsContentHeight(panel);
  ASSERT_GT(content, panel.height);  // the form does not fit: the tab scrolls
  const float maxOffset = content - panel.height;
  // The lowest field of the form is the last row of hotkeys.
  const Rectangle last =
      settingsLayout({panel.x, panel.y, panel.width, content}).fields[kFieldHistory].box();
  ASSERT_GT(last.y, panel.y + panel.height);  // out of sight before scrolling

  ui::ScrollRegion& region = state->scroll(GuiTab::settings);
  const gfx::Screenshot shot = scrollAndShoot(
      "settings scroll", [&] { drawSettingsTab(*state, config); },
      [&] { return region.offset >= maxOffset; }, 8 + static_cast<int>(panel.x), 300);
  unloadUiFont();
  CloseWindow();
  ASSERT_GT(shot.width, 0);
  EXPECT_EQ(region.offset, maxOffset);
  // The field's box on the screen now: inside the panel, its border and fill read back.
  const int x = static_cast<int>(last.x), y = static_cast<int>(last.y - region.offset);
  const int w = static_cast<int>(last.width), h = static_cast<int>(last.height);
  ASSERT_LE(y + h, static_cast<int>(panel.y + panel.height));
  for (auto [px, py] : {std::pair{x + 1, y + 1}, std::pair{x + w - 2, y + h - 2}}) {
    EXPECT_TRUE(same(shot.at(px, py), kCardBorder))
        << px << "," << py << " " << describe(shot.at(px, py));
  }
  EXPECT_TRUE(same(shot.at(x + w - 10, y + h / 2), kFieldFill))
      << describe(shot.at(x + w - 10, y + h / 2));
  if (const char* keep = getenv("ORRINDAL_KEEP_SCREENSHOTS")) {
    (void)gfx::saveScreenshotPng(shot, std::string(keep) + "/settings-scrolled.png");
  }
}

TEST(ScrolledTabs, TheLibraryTableRowsComeIntoViewInARealWindow) {
  PlayerState s;
  s.libraryIndexes = {LibraryIndex{"Local Media", {"/home/ann/Music"}}};
  s.playlists = {Playlist{"Queue", {"/home/ann/Music/a.mp3", "/home/ann/Music/b.mp3"}}};
  for (int i = 0; i < 12; ++i) {
    s.libraryPaths.push_back("/home/ann/Music/song " + std::to_string(i) + ".mp3");
    s.libraryDurations.push_back(60 + i);
    s.searchHits.push_back({static_cast<std::uint64_t>(i), 0});
  }
  s.sourceIsPlaylist = true;  // no library row is the current one
  s.currentPlaylist = 5;      // nor a queue row
  const Rectangle tab = computeLayout(kW, kH).panel;
  const float content = ptab::playerContentHeight(s, tab);
  ASSERT_GT(content, tab.height);
  const float maxOffset = content - tab.height;
  const Rectangle library = ptab::playerLayout(s, {tab.x, tab.y, tab.width, content}).library;
  const float viewBottom = tab.y + tab.height - ptab::kFooter;
  ASSERT_GT(library.y + 98, viewBottom);  // not one row in sight before scrolling

  ui::ScrollRegion region;
  // The wheel over the header's statistics, away from the lists (which take it for themselves).
  const gfx::Screenshot shot = scrollAndShoot(
      "player scroll", [&] { drawPlayerTab(tab, s, region); },
      [&] { return region.offset >= maxOffset; }, static_cast<int>(tab.x) + 100, 200);
  ptab::unloadPlayerFont();
  CloseWindow();
  ASSERT_GT(shot.width, 0);
  EXPECT_EQ(region.offset, maxOffset);
  // Five rows whole above the footer, each in its fill: the selected row peach, then paper light
  // and paper by turns (read right of the Modified column, under the texts).
  const int PX = static_cast<int>(library.x), PW = static_cast<int>(library.width);
  const int PY = static_cast<int>(library.y - region.offset);
  for (int k = 0; k < ptab::kLibraryRowsShown; ++k) {
    const int RY = PY + 98 + 52 * k;
    ASSERT_LE(RY + 48, static_cast<int>(viewBottom)) << "row " << k;
    const Color want = k == 0 ? ptab::kPeach : k % 2 ? ptab::kPaperLight : ptab::kPaper;
    const Color got = shot.at(PX + PW - 100, RY + 44);
    EXPECT_TRUE(same(got, want)) << "row " << k << ": " << describe(got);
  }
  if (const char* keep = getenv("ORRINDAL_KEEP_SCREENSHOTS")) {
    (void)gfx::saveScreenshotPng(shot, std::string(keep) + "/player-scrolled.png");
  }
}

}  // namespace
}  // namespace orrindal
