// The Player tab of the workspace window under Xvfb, driven through the X server as a user
// drives it: playlists named in the new-playlist box (K, a name, Enter) and made by a click on
// the playlists panel's "+".
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "platform/process.h"
#include "player/player_layout.h"
#include "player/state_file.h"
#include "tests/player/player_home.h"
#include "tests/support/test_support.h"
#include "tests/workspace/keymap_addition.h"
#include "workspace/gui.h"
#include "workspace/gui_state.h"

namespace orrindal {
namespace {

// The playlist names of a state file's text, in file order.
std::vector<std::string> playlistNamesIn(const std::string& file) {
  std::vector<std::string> names;
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("[P]")) names.push_back(line.substr(3));
  return names;
}

// Two playlists named one after the other: each is named by what was typed for it alone, the
// box being emptied once "+" made a playlist from it. Names beyond ASCII keep every byte.
TEST(PlayerTabWindow, EachNewPlaylistIsNamedByWhatWasTypedForIt) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  const test::PlayerHome player;
  const std::string first =
      "Liste \xe2\x80\x93 Gr\xc3\xbc\xc3\x9f"
      "e";  // "Liste – Grüße"
  const std::string second = "Zwei";
  // "–", "ü" and "ß" on keys of their own, as a German keyboard layout gives them.
  test::KeymapAddition keys({0x2013, 0xfc, 0xdf});

  std::string window;
  // K gives the box the keyboard (its own "k" is not typed), Enter leaves it.
  auto name = [&](const std::string& text) {
    test::pressKey(window, "k");
    (void)runQuiet({"xdotool", "type", "--delay", "20", text},
                   test::toolRun({.timeout_seconds = 30}));
    test::pressKey(window, "Return");
  };
  // A click on the "+" where the tab draws it now; false when it is not in sight.
  auto clickPlus = [&](const GuiState& s) {
    const Rectangle panel = s.layout.panel;
    const float offset = s.scroll_regions[static_cast<std::size_t>(GuiTab::player)].offset;
    const float height = ptab::playerContentHeight(s.player, panel);
    const ptab::PlayerLayout l =
        ptab::playerLayout(s.player, {panel.x, panel.y - offset, panel.width, height});
    const Rectangle plus = l.queue.plus;
    const float bottom = panel.y + panel.height - ptab::kFooter;
    if (!l.queue.plusShown || plus.y < panel.y || plus.y + plus.height > bottom) return false;
    const auto sent =
        runQuiet({"xdotool", "mousemove", "--window", window, "--sync",
                  std::to_string(static_cast<int>(plus.x + plus.width / 2)),
                  std::to_string(static_cast<int>(plus.y + plus.height / 2)), "click", "1"},
                 test::toolRun({.timeout_seconds = 30}));
    return sent && *sent == 0;
  };
  int stage = 0;
  bool plusInSight = true;
  std::vector<std::string> shown;  // the playlists' names once both were made
  std::string boxAtTheEnd = "?";
  const test::Deadline giveUp(180);  // a guard, never a wait
  GuiRunOptions options;
  options.after_frame = [&](const GuiState& s) {
    const PlayerState& p = s.player;
    const bool named =
        !p.playlistNameFocused && p.playlistNameText.view().ends_with(stage < 3 ? first : second);
    if (giveUp.passed()) stage = 6;
    if (stage == 0 && s.data_ready.load() && s.player_ready.load()) {
      window = test::waitForWindow("Orrindal").value_or("");
      test::pressKey(window, "F4");
      stage = 1;
    } else if (stage == 1 && s.tab == GuiTab::player) {
      name(first);
      stage = 2;
    } else if ((stage == 2 || stage == 4) && named) {
      plusInSight = clickPlus(s);
      stage = plusInSight ? stage + 1 : 6;
    } else if (stage == 3 && p.playlists.size() == 2) {
      name(second);
      stage = 4;
    } else if (stage == 5 && p.playlists.size() == 3) {
      for (const Playlist& pl : p.playlists) shown.push_back(pl.name);
      boxAtTheEnd = std::string(p.playlistNameText.view());
      stage = 6;
    }
    if (stage == 6) gfx::requestWindowClose();
  };
  Config config = defaultConfig();
  const auto ran = runGui(config, options);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(plusInSight) << "the \"+\" was out of sight or the click failed";
  const std::vector<std::string> want{"Queue", first, second};
  EXPECT_EQ(shown, want);
  EXPECT_EQ(boxAtTheEnd, "");
  // As saved by the second "+".
  EXPECT_EQ(playlistNamesIn(test::readFile(player.stateFile())), want);
}

}  // namespace
}  // namespace orrindal
