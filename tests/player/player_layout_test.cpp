// The Player tab's layout as a pure function at the window sizes that matter (800 x 600,
// 1366 x 768, 1440 x 980, 1920 x 1080), with the header's common states: no control over a
// sibling, none outside its region, every one reachable by scrolling above the bottom bar; the
// library table has its five rows and the playlists panel its first entries; the Parts' sizes
// stay from 1440 x 980 up. Then the texts of a crowded tab drawn at the minimum size stay in it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "player/player_layout.h"
#include "player/player_tab_view.h"
#include "player/player_widgets.h"
#include "tests/support/draw_trace.h"
#include "tests/support/layout_check.h"
#include "workspace/gui_state.h"

namespace orrindal {
namespace {

using namespace ptab;

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{800, 600}, {1366, 768}, {1440, 980}, {1920, 1080}};

// Text widths need a window (the built-in font stands in for the carried one).
class PlayerLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::useScriptedPlatform();
    InitWindow(800, 600, "player layout");
    ASSERT_TRUE(IsWindowReady());
  }
  void TearDown() override {
    CloseWindow();
    gfx::useRealPlatform();
  }
};

struct HeaderCase {
  const char* name;
  std::function<void(PlayerState&)> set;
};

TEST_F(PlayerLayoutTest, EveryRegionHoldsTogetherAtEverySize) {
  const HeaderCase cases[] = {
      {"one folder", [](PlayerState&) {}},
      {"three folders, renaming",
       [](PlayerState& s) {
         s.libraryIndexes[0].roots = {"/m/a", "/m/b", "/m/c"};
         s.renameFocused = true;
       }},
      {"add box in use", [](PlayerState& s) { s.addPathText.assign("/home/ann/Videos"); }},
      {"playlists beyond the panel's width, one with items",
       [](PlayerState& s) {
         for (int i = 0; i < 7; ++i)
           s.playlists.push_back(Playlist{"Road trip mix number " + std::to_string(i), {}});
         s.playlists[0].items = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
       }},
  };
  for (const Size& size : kSizes) {
    for (const HeaderCase& c : cases) {
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " " + c.name);
      PlayerState s;
      s.libraryIndexes = {LibraryIndex{"Local Media", {"/home/ann/Music"}}};
      s.playlists = {Playlist{"Queue", {}}};
      c.set(s);
      const Rectangle tab = computeLayout(size.w, size.h).panel;
      const float content = playerContentHeight(s, tab);
      const PlayerLayout l = playerLayout(s, {tab.x, tab.y, tab.width, content});
      // What scrolls is the tab above its footer; the view is the window's tab above it.
      const Rectangle scrolled{tab.x, tab.y, tab.width, content - kFooter};
      std::vector<std::string> faults =
          test::layoutFaults(playerControls(l), scrolled, tab.height - kFooter);
      std::string all;
      for (const auto& f : faults) all += "\n  " + f;
      EXPECT_TRUE(faults.empty()) << all;

      // Five library rows, and the playlists panel tall enough for its rows.
      EXPECT_GE((static_cast<int>(l.library.height) - 134) / 52, kLibraryRowsShown);
      EXPECT_GE(l.playlists.height, 238);
      EXPECT_GE(l.queue.rowsShown, 1u);
      ASSERT_EQ(l.queue.tabs.size(), s.playlists.size());
      EXPECT_GT(l.queue.tabs[0].width, 0);  // the first playlist's tab is always there
      // The bottom bar: the small slider clear of the item count, inside the tab.
      const BarLayout bar = barLayout(s, tab);
      EXPECT_GE(bar.volumeX, bar.countRight);
      EXPECT_LE(bar.volumeX + 170, tab.x + tab.width);
      // The status line (size 11) in the strip between the scrolled content and the bar.
      EXPECT_GE(bar.status.y, tab.y + tab.height - kFooter);
      EXPECT_LE(bar.status.y + 11, bar.bar.y);

      if (size.w >= 1440) {
        // The Parts' sizes: the card and the wide header keep theirs.
        EXPECT_FALSE(l.header.compact);
        EXPECT_EQ(l.card.CH, 324);
        EXPECT_EQ(l.library.width, static_cast<int>(tab.width) / 2 - 33);
      }
    }
  }
}

TEST_F(PlayerLayoutTest, AShortTabScrollsWhileATallOneKeepsThePartsLayout) {
  PlayerState s;
  s.libraryIndexes = {LibraryIndex{"Local Media", {"/home/ann/Music"}}};
  const Rectangle tall{0, 60, 1600, 1240};
  EXPECT_EQ(playerContentHeight(s, tall), tall.height);
  const PlayerLayout l = playerLayout(s, tall);
  // The Parts' regions: a 292-pixel header (258 + 34 for one folder), the 324 card, the lower
  // panels side by side from the card's bottom + 18 to 60 above the tab's bottom.
  EXPECT_EQ(l.header.PH, 292);
  EXPECT_EQ(l.library.y, 60 + 292 + 324 + 36);
  EXPECT_EQ(l.library.y + l.library.height, 60 + 1240 - 60);
  // The status line below the panels' 5-pixel shadows, above the bar.
  EXPECT_GE(barLayout(s, tall).status.y, l.library.y + l.library.height + 5);
  EXPECT_LE(barLayout(s, tall).status.y + 11, l.bar.bar.y);
  const Rectangle laptop = computeLayout(1366, 768).panel;
  EXPECT_GT(playerContentHeight(s, laptop), laptop.height);
}

TEST_F(PlayerLayoutTest, TextsOfACrowdedTabStayInsideItAtTheMinimumSize) {
  PlayerState s;
  const std::string deep = "/home/ann/" + std::string(120, 'W') + "/Music";
  s.libraryIndexes = {LibraryIndex{std::string(40, 'N'), {deep, deep + "2"}}};
  s.playlists = {Playlist{std::string(40, 'P'), {deep + "/" + std::string(200, 'S') + ".mp3"}}};
  s.libraryPaths = {deep + "/" + std::string(200, 'T') + ".mp3"};
  s.libraryDurations = {61};
  s.searchHits = {{0, 1}};
  s.currentItem = 0;
  s.statusText.assign(std::string(150, 'Z'));
  s.statusFrames = 10;
  const Rectangle tab = computeLayout(800, 600).panel;
  gfx::startDrawTrace();
  BeginDrawing();
  drawPlayerTab(tab, s);
  EndDrawing();
  auto trace = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  int texts = 0;
  for (const auto& op : trace) {
    if (op.kind != gfx::DrawKind::Text || op.text.empty()) continue;
    ++texts;
    EXPECT_GE(op.rec.x, tab.x) << op.text;
    EXPECT_LE(op.rec.x + op.rec.width, tab.x + tab.width) << op.text;
  }
  EXPECT_GT(texts, 20);
  ptab::unloadPlayerFont();
}

}  // namespace
}  // namespace orrindal
