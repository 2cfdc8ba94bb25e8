// The Player tab against a state in a temporary home, with a stub ffplay on PATH that records
// each launch: typing and the key map, dropped files, the queue commands, and the view through
// the draw trace on a scripted window, plus one screenshot of a real window under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "gfx/raylib.h"
#include "platform/clock.h"
#include "player/library_search.h"
#include "player/playback.h"
#include "player/player_tab_input.h"
#include "player/player_tab_view.h"
#include "player/player_widgets.h"
#include "player/state_file.h"
#include "tests/support/held_program.h"
#include "tests/support/search_steps.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using gfx::InputScript;
using test::ScopedEnv;
using test::TempDir;

constexpr Rectangle kTab{0, 60, 1600, 1240};

class PlayerTab : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlayerFolders(PlayerFolders{home.file("no-default-root"), {}, {}});
    ASSERT_TRUE(loadPlayerState(s));
  }
  void TearDown() override {
    deinitPlayerState(s);
    setPlayerFolders(PlayerFolders{});
    gfx::useRealPlatform();
  }
  std::string media(const std::string& rel) {
    std::string path = home.file(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::writeFile(path, "x");
    return path;
  }
  void addItems(std::initializer_list<const char*> names) {
    for (const char* n : names) appendLibraryItem(s, media(n));
    settle();
  }
  void settle() {
    refreshSearchQuery(s);
    ASSERT_TRUE(test::settleSearch(s));
  }
  // Runs the tab's input step (and its view when `draw`) for `frames` frames of a script.
  void run(InputScript script, int frames, bool draw = false,
           const std::function<void(int)>& afterFrame = {}) {
    gfx::useScriptedPlatform(std::move(script));
    InitWindow(1600, 1300, "player tab");
    ASSERT_TRUE(IsWindowReady());
    for (int f = 0; f < frames; ++f) {
      playerTabInputStep(s);
      BeginDrawing();
      if (draw) drawPlayerTab(kTab, s);
      EndDrawing();
      if (afterFrame) afterFrame(f);
    }
    ptab::unloadPlayerFont();
    CloseWindow();
  }
  std::size_t launches() const {
    std::string t = test::fileExists(home.file("calls")) ? test::readFile(home.file("calls")) : "";
    return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
  }
  std::string stateFile() { return test::readFile(home.file(".orrindal/player_playlist.m3u")); }
  std::string currentPath() {
    auto p = currentTrackPath(s);
    return p ? std::string(*p) : "";
  }

  TempDir home;
  ScopedEnv homeVar{"HOME", home.path()};
  ScopedEnv profile{"USERPROFILE", std::nullopt};
  ScopedEnv audio{"SDL_AUDIODRIVER", "dummy"};
  std::string stubDir = [this] {
    test::writeStub(home.path(), "ffplay",
                    "echo \"$*\" >> " + home.file("calls") + "\nexec sleep 60\n");
    test::writeStub(home.path(), "ffprobe", "exit 1\n");
    return home.path();
  }();
  ScopedEnv path{"PATH", stubDir + ":" + std::string(getenv("PATH"))};
  PlayerState s;
};

TEST_F(PlayerTab, FocusedBoxTakesTheKeysWithinItsLimits) {
  addItems({"a.mp3"});
  s.addPathText.assign(std::string(511, 'p'));
  s.playlistNameText.assign(std::string(95, 'n'));
  InputScript in;
  in.at(1).tap(KEY_SLASH);
  in.at(2).type("a N").tap(KEY_SPACE).tap(KEY_N).tap(KEY_X);  // typed, not map keys
  in.at(3).type("\xc3\xa9~").tap(KEY_BACKSPACE);              // é typed, ~ erased
  in.at(4).tap(KEY_ENTER);                                    // semantic search off: focus ends
  in.at(5).tap(KEY_SLASH);
  in.at(6).tap(KEY_TAB);             // add box
  in.at(7).type("q").tap(KEY_TAB);   // full: q dropped; name box
  in.at(8).type("m").tap(KEY_TAB);   // full; rename box
  in.at(9).type("Zz").tap(KEY_TAB);  // back to search
  in.at(10).tap(KEY_DELETE);
  in.at(11).tap(KEY_ESCAPE);
  std::vector<std::string> search;
  std::vector<PlayerBox> focus;
  run(in, 13, false, [&](int) {
    search.emplace_back(s.searchText.view());
    focus.push_back(focusedPlayerBox(s));
  });
  EXPECT_EQ(search[2], "a N");
  EXPECT_EQ(search[3], "a N\xc3\xa9");  // é kept as UTF-8, ~ appended then erased
  EXPECT_EQ(focus[4], PlayerBox::none);
  EXPECT_EQ(focus[5], PlayerBox::search);
  EXPECT_EQ(focus[6], PlayerBox::addPath);
  EXPECT_EQ(focus[7], PlayerBox::playlistName);
  EXPECT_EQ(focus[8], PlayerBox::rename);
  EXPECT_EQ(focus[9], PlayerBox::search);
  EXPECT_EQ(search[10], "");
  EXPECT_EQ(focus[11], PlayerBox::none);
  EXPECT_EQ(s.addPathText.size(), 511u);
  EXPECT_EQ(s.playlistNameText.size(), 95u);
  EXPECT_EQ(s.renameText.view(), "Zz");
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.playlists[0].items.size(), 0u);
  EXPECT_EQ(launches(), 0u);

  // A 256th byte does not fit the search box.
  s.searchText.assign(std::string(255, 's'));
  InputScript more;
  more.at(1).tap(KEY_SLASH);
  more.at(2).type("t");
  run(more, 4);
  EXPECT_EQ(s.searchText.size(), 255u);

  // One frame as a fast typist makes it, in order: the "/" key opens the search box and its
  // character is not typed into it, "ab" goes in, Enter ends the box, and the "s" after that is
  // the shuffle key again.
  s.searchText.clear();
  s.shuffle = false;
  focusPlayerBox(s, PlayerBox::none);
  InputScript burst;
  burst.at(1).tap(KEY_SLASH).type("/").tap(KEY_A).type("a").tap(KEY_B).type("b").tap(KEY_ENTER);
  burst.tap(KEY_S).type("s");
  run(burst, 3);
  EXPECT_EQ(s.searchText.view(), "ab");
  EXPECT_TRUE(s.shuffle);
  EXPECT_EQ(focusedPlayerBox(s), PlayerBox::none);
}

TEST_F(PlayerTab, MapKeysPreviousShuffleSearchAndQueueMoves) {
  addItems({"a.mp3", "b.mp3", "c.mp3"});
  // P on the first library row wraps to the last row.
  s.currentItem = s.searchHits[0].item;
  InputScript in;
  in.at(1).tap(KEY_P);
  in.at(2).tap(KEY_S).tap(KEY_E);
  in.at(3).tap(KEY_L);
  std::uint64_t rowAfterP = 0, itemOfLastRow = s.searchHits[2].item;
  run(in, 5, false, [&](int f) {
    if (f == 1) rowAfterP = s.libraryRow;
  });
  EXPECT_EQ(rowAfterP, 2u);
  EXPECT_EQ(s.currentItem, itemOfLastRow);
  EXPECT_TRUE(s.playing);
  EXPECT_TRUE(s.shuffle);
  EXPECT_TRUE(s.semanticSearch);
  EXPECT_EQ(s.searchText.view(), "lofi");
  EXPECT_EQ(s.statusText.view(), "filter: lofi");

  // The queue: P on its first entry plays the last; U and J move the playing entry with it.
  for (const auto& p : s.libraryPaths) s.playlists[0].items.emplace_back(p);
  s.sourceIsPlaylist = true;
  s.currentPlaylist = 0;
  s.currentItem = 0;
  s.playlistRow = 0;
  InputScript q;
  q.at(1).tap(KEY_U);             // first row: nothing
  q.at(2).tap(KEY_P);             // plays entry 2
  q.at(3).tap(KEY_U);             // entry 2 -> 1, still current
  q.at(4).tap(KEY_J).tap(KEY_J);  // one press per frame: 1 -> 2
  q.at(5).tap(KEY_J);             // last row: nothing
  const std::string c = s.playlists[0].items[2];
  run(q, 7);
  EXPECT_EQ(s.playlists[0].items[2], c);
  EXPECT_EQ(s.playlistRow, 2u);
  EXPECT_EQ(s.currentItem, 2u);
  EXPECT_EQ(currentPath(), c);
  EXPECT_NE(stateFile().find(c), std::string::npos);
}

TEST_F(PlayerTab, DroppedFoldersAndFilesAddAndPlay) {
  const std::string f1 = home.file("one"), f2 = home.file("two");
  const std::string a1 = media("one/a1.mp3"), b2 = media("two/b2.mp3");
  const std::string song = media("loose/song.ogg");
  const std::string odd = media("odd\nname.mp3");
  media("notes.txt");
  struct Case {
    std::vector<std::string> drop;
    std::string plays;
    std::string status;
  };
  const Case cases[] = {
      {{f1, song}, song, "dropped 1 file(s), 1 folder(s)"},
      {{f2, f1}, b2, "dropped 0 file(s), 1 folder(s)"},  // one is known by now: two plays
      {{song}, song, "dropped 1 file(s), 0 folder(s)"},  // already queued: still counted and played
      {{home.file("notes.txt"), odd}, "", "drop a media file or folder to add it"},
  };
  for (const Case& c : cases) {
    stopPlayerProcess(s);
    s.statusText.clear();
    InputScript in;
    in.at(1).drop(c.drop);
    run(in, 3);
    EXPECT_EQ(s.statusText.view(), c.status);
    if (!c.plays.empty()) {
      EXPECT_TRUE(s.playing);
      EXPECT_EQ(currentPath(), c.plays);
      EXPECT_FALSE(s.sourceIsPlaylist);
      EXPECT_EQ(s.searchHits[s.libraryRow].item, s.currentItem);
    }
  }
  EXPECT_EQ(s.playlists[0].items, std::vector<std::string>{song});
  EXPECT_EQ(s.libraryPaths.size(), 3u);  // the path with a line break was never added
  const std::string saved = stateFile();
  EXPECT_NE(saved.find(a1), std::string::npos);
  EXPECT_NE(saved.find(home.file("loose")), std::string::npos);  // the file's folder became a root
}

TEST_F(PlayerTab, AddBoxEnterAddsFileOrScansFolder) {
  const std::string a = media("lib/a.mp3");
  media("lib/sub/b.flac");
  struct Case {
    std::string typed;
    std::string status;
  };
  const Case cases[] = {
      {"  \t", "type a media file or folder path first"},
      {home.file("missing.mp3"), "file missing, duplicate, or unsupported"},
      {"  " + a + "\t", "added a.mp3"},
      {a, "already indexed and already in playlist"},
  };
  for (const Case& c : cases) {
    s.addPathText.assign(c.typed);
    InputScript in;
    in.at(1).tap(KEY_A);
    in.at(2).tap(KEY_ENTER);
    run(in, 3);
    EXPECT_EQ(s.statusText.view(), c.status) << c.typed;
    EXPECT_FALSE(s.addPathFocused);
  }
  s.addPathText.assign(home.file("lib"));
  InputScript in;
  in.at(1).tap(KEY_A);
  in.at(2).tap(KEY_ENTER);
  run(in, 3);
  EXPECT_EQ(s.libraryPaths.size(), 2u);
  EXPECT_EQ(s.playlists[0].items, std::vector<std::string>{a});
}

TEST_F(PlayerTab, RemovingAndClearingThePlayingQueue) {
  addItems({"a.mp3", "b.mp3", "c.mp3"});
  s.playlists[0].items.assign(s.libraryPaths.begin(), s.libraryPaths.end());
  s.sourceIsPlaylist = true;
  s.currentPlaylist = 0;
  s.currentItem = 1;
  launchCurrent(s, 0);
  togglePause(s);
  ASSERT_TRUE(s.paused);
  const std::size_t before = launches();
  // Removing the paused current entry starts the entry now at its place.
  s.playlistRow = 1;
  removeFromPlaylist(s);
  EXPECT_TRUE(s.playing);
  EXPECT_EQ(currentPath(), s.libraryPaths[2]);
  EXPECT_EQ(s.statusText.view(), "removed item from playlist");

  // Clearing stops playback without relaunching, makes the first hit current, saves once.
  const std::size_t launched = before + 1;
  clearShownPlaylist(s);
  EXPECT_TRUE(s.playlists[0].items.empty());
  EXPECT_FALSE(s.playing);
  EXPECT_FALSE(s.playerRun.active());
  EXPECT_FALSE(s.sourceIsPlaylist);
  EXPECT_EQ(s.currentItem, s.searchHits[0].item);
  EXPECT_EQ(s.playlistRow, 0u);
  EXPECT_EQ(stateFile().find(std::string(s.libraryPaths[2]) + "\n#"), std::string::npos);
  removeFromPlaylist(s);
  EXPECT_EQ(s.statusText.view(), "playlist is empty");
  (void)launched;

  // The only entry of the playing queue removed: playback stops.
  s.playlists[0].items = {std::string(s.libraryPaths[1])};
  s.sourceIsPlaylist = true;
  s.currentItem = 0;
  launchCurrent(s, 0);
  removeFromPlaylist(s);
  EXPECT_FALSE(s.playing);
  EXPECT_FALSE(s.sourceIsPlaylist);
  EXPECT_EQ(s.currentItem, s.searchHits[0].item);
}

// Files that cannot be played fail and leave the queue where it is, however slow the duration
// probe (a stand-in that answers nothing after 7 s): the real ffplay's own report on an empty and
// a 1-byte file, and a player that ends at once without a word, whose time played must not grow
// while the probe is waited for. The tab runs in a real window under Xvfb until its status shows
// the failure.
TEST_F(PlayerTab, UnplayableFilesFailWithoutAdvancingWhileTheProbeIsSlow) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  ScopedEnv probe("ORRINDAL_FFPROBE_BIN",
                  test::writeStub(home.path(), "ffprobe-slow", "sleep 7; exit 1\n"));
  const std::string next = home.file("next.flac");
  ASSERT_EQ(*runQuiet({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=2", next},
                      test::toolRun()),
            0);
  const std::string silent = test::writeStub(home.path(), "ffplay-silent", "exit 0\n");
  struct Case {
    const char* name;
    std::string content;
    std::string ffplay;  // "" for the real one
    std::string logged;  // the verdict's line
  };
  const Case cases[] = {
      {"empty.mp3", "", "", "warning: player: ffplay: " + home.file("empty.mp3") + ": "},
      {"one-byte.mp3", "x", "", "warning: player: ffplay: " + home.file("one-byte.mp3") + ": "},
      {"quiet.mp3", "x", silent, "warning: player: track died too quickly (0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string broken = home.write(c.name, c.content);
    ScopedEnv ffplay("ORRINDAL_FFPLAY_BIN", c.ffplay.empty() ? "/usr/bin/ffplay" : c.ffplay);
    s.playlists[0].items = {broken, next};
    s.sourceIsPlaylist = true;
    s.currentPlaylist = 0;
    s.currentItem = 0;
    s.statusText.clear();
    test::StderrCapture err;
    launchCurrent(s, 0);
    ASSERT_TRUE(s.playing);
    InitWindow(1600, 1300, "player tab playback");
    ASSERT_TRUE(IsWindowReady());
    SetTargetFPS(60);
    const std::string failed = "playback failed - check file/codec";
    for (const test::Deadline deadline(120); s.statusText.view() != failed && !deadline.passed();) {
      playerTabInputStep(s);
      BeginDrawing();
      drawPlayerTab(kTab, s);
      EndDrawing();
    }
    ptab::unloadPlayerFont();
    CloseWindow();
    const std::string log = err.text();
    EXPECT_EQ(s.statusText.view(), failed) << log;
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(currentPath(), broken);
    EXPECT_TRUE(test::contains(log, "info: player: process exited after ")) << log;
    EXPECT_TRUE(test::contains(log, c.logged)) << log;
    EXPECT_FALSE(test::contains(log, "info: player: advancing")) << log;
  }
}

bool hasText(const std::vector<gfx::DrawOp>& ops, std::string_view text) {
  return std::any_of(ops.begin(), ops.end(), [&](const gfx::DrawOp& op) {
    return op.kind == gfx::DrawKind::Text && op.text == text;
  });
}

TEST_F(PlayerTab, ViewShowsEmptyAndPlayingStates) {
  gfx::startDrawTrace();
  run({}, 1, true);
  auto ops = gfx::takeDrawTrace();
  for (const char* t :
       {"READY", "Select a track to play", "No results found. Try indexing or clearing the search.",
        "Add items from the library or paste a path above.", "Indexed Files", "0", "--:--"}) {
    EXPECT_TRUE(hasText(ops, t)) << t;
  }
  addItems({"x/alpha.mp3", "x/clip.mkv"});
  s.playlists[0].items.assign(s.libraryPaths.begin(), s.libraryPaths.end());
  s.currentItem = s.searchHits[0].item;
  launchCurrent(s, 0);
  s.durationKnown = true;
  s.currentDuration = 10.5;
  s.statusFrames = 5;
  s.statusText.assign("hello status");
  run({}, 1, true);
  ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  for (const char* t : {"NOW PLAYING", "UP NEXT  -  2 items", "2 items", "0:02", "0:05", "0:07",
                        "VID", "MP4", "hello status"}) {
    EXPECT_TRUE(hasText(ops, t)) << t;
  }
  EXPECT_TRUE(hasText(ops, std::string(ptab::displayName(currentPath()))));
}

TEST_F(PlayerTab, MouseDoubleClickPlaysAndPlusCreatesPlaylist) {
  addItems({"a.mp3", "b.mp3"});
  // Find row 1 of the library table and the "+" tab from one traced frame.
  gfx::startDrawTrace();
  run({}, 1, true);
  auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  float rowY = -1, plusX = -1, plusY = -1;
  const std::string second(ptab::displayName(s.libraryPaths[s.searchHits[1].item]));
  for (const auto& op : ops) {
    if (op.kind == gfx::DrawKind::Text && op.text == second && rowY < 0) rowY = op.rec.y;
    if (op.kind == gfx::DrawKind::Text && op.text == "+" && op.rec.x > kTab.width / 2) {
      plusX = op.rec.x;
      plusY = op.rec.y;
    }
  }
  ASSERT_GT(rowY, 0);
  ASSERT_GT(plusX, 0);
  InputScript in;
  in.at(1).mouseMove(200, rowY + 5).click(MOUSE_BUTTON_LEFT);
  in.at(20).click(MOUSE_BUTTON_LEFT);  // 19 frames at 60 per second: a double click
  in.at(22).mouseMove(plusX + 2, plusY + 2).click(MOUSE_BUTTON_LEFT);
  run(in, 24, true);
  EXPECT_EQ(s.libraryRow, 1u);
  EXPECT_EQ(s.currentItem, s.searchHits[1].item);
  EXPECT_TRUE(s.playing);
  ASSERT_EQ(s.playlists.size(), 2u);
  EXPECT_EQ(s.playlists[1].name, "Playlist 2");
  EXPECT_EQ(s.shownPlaylist, 1u);
  EXPECT_EQ(s.statusText.view(), "created playlist Playlist 2");
}

// A real window under Xvfb that takes no input while xdotool double-clicks a library row (it
// draws no frame meanwhile, as a program held up would not): both clicks come in one late frame,
// and they still make the double click that plays the row.
TEST_F(PlayerTab, ADoubleClickInOneLateFrameOfARealWindowPlaysTheRow) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  addItems({"a.mp3", "b.mp3"});
  constexpr Rectangle kShown{0, 0, 1280, 1000};  // on the test display's screen
  InitWindow(int(kShown.width), int(kShown.height), "player tab clicks");
  ASSERT_TRUE(IsWindowReady());
  auto frame = [&] {
    playerTabInputStep(s);
    BeginDrawing();
    drawPlayerTab(kShown, s);
    EndDrawing();
  };
  gfx::startDrawTrace();
  frame();
  const auto ops = gfx::takeDrawTrace();
  gfx::stopDrawTrace();
  const std::string second(ptab::displayName(s.libraryPaths[s.searchHits[1].item]));
  float rowY = -1;
  for (const auto& op : ops) {
    if (op.kind == gfx::DrawKind::Text && op.text == second && rowY < 0) rowY = op.rec.y;
  }
  ASSERT_GT(rowY, 0);
  ASSERT_LT(rowY + 5, kShown.height);
  const auto window = test::waitForWindow("player tab clicks");
  ASSERT_TRUE(window);
  ASSERT_TRUE(test::xdotool({"mousemove", "--window", *window, "200", std::to_string(int(rowY + 5)),
                             "click", "--repeat", "2", "--delay", "60", "1"}));
  for (const test::Deadline deadline(60); launches() == 0 && !deadline.passed();) frame();
  ptab::unloadPlayerFont();
  CloseWindow();
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(s.libraryRow, 1u);
  EXPECT_EQ(s.currentItem, s.searchHits[1].item);
}

// The frames the tab needs without input: while something on it moves or waits for the user.
TEST_F(PlayerTab, BusyWhileSomethingMovesOrHasTheKeyboard) {
  addItems({"a.mp3", "v.mkv"});
  struct Case {
    const char* what;
    std::function<void(PlayerState&)> set;
    bool busy;
  };
  const Case cases[] = {
      {"nothing", [](PlayerState&) {}, false},
      {"speed menu", [](PlayerState& p) { p.speedMenuOpen = true; }, true},
      {"volume drag", [](PlayerState& p) { p.volumeDragging = true; }, true},
      {"status", [](PlayerState& p) { p.statusFrames = 1; }, true},
      {"rename box", [](PlayerState& p) { p.renameFocused = true; }, true},
      {"search running", [](PlayerState& p) { p.searchDirty = true; }, true},
      {"audio playing",
       [](PlayerState& p) {
         p.playing = true;
         p.currentItem = 0;
       },
       false},
      {"video playing",
       [](PlayerState& p) {
         p.playing = true;
         p.currentItem = 1;
       },
       true},
  };
  for (const Case& c : cases) {
    PlayerState p;
    p.libraryPaths = s.libraryPaths;
    c.set(p);
    EXPECT_EQ(playerTabNeedsFrames(p), c.busy) << c.what;
  }
}

TEST(PlayerWidgets, Formatters) {
  using namespace ptab;
  EXPECT_EQ(formatClock(0), "0:00");
  EXPECT_EQ(formatClock(59.9), "0:59");
  EXPECT_EQ(formatClock(60), "1:00");
  EXPECT_EQ(formatClock(3725), "62:05");
  EXPECT_EQ(formatClock(-3), "0:00");
  EXPECT_EQ(formatClock(std::nan("")), "0:00");
  EXPECT_EQ(formatDate(0), "1970-01-01");
  EXPECT_EQ(formatDate(static_cast<__int128>(951782400) * 1000000000), "2000-02-29");
  EXPECT_EQ(formatDate(-1), "-");
  EXPECT_EQ(formatIndexLabel(7), "Index 7");
  EXPECT_EQ(artSlot(""), 61u);
}

// A real window under Xvfb: the tab with a playing queue, saved as a screenshot for review.
TEST_F(PlayerTab, ScreenshotOfARealWindow) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  addItems({"music/First Song.mp3", "music/Second.mp3", "video/clip.mkv"});
  s.playlists[0].items.assign(s.libraryPaths.begin(), s.libraryPaths.end());
  InitWindow(1600, 1300, "player tab shot");
  ASSERT_TRUE(IsWindowReady());
  gfx::Screenshot shot;
  gfx::setFrameHook([&](long frame) {
    if (frame == 2) shot = gfx::readScreenPixels();
  });
  for (int f = 0; f < 3; ++f) {
    BeginDrawing();
    drawPlayerTab(kTab, s);
    EndDrawing();
  }
  gfx::setFrameHook(nullptr);
  ptab::unloadPlayerFont();
  CloseWindow();
  ASSERT_GT(shot.width, 0);
  EXPECT_TRUE(gfx::saveScreenshotPng(shot, home.file("player-tab.png")));
  // The header is sun-filled and the tab background cream.
  const Color header = shot.at(30, 70 + 60);
  EXPECT_EQ(header.r, ptab::kSun.r);
  EXPECT_EQ(header.b, ptab::kSun.b);
  if (const char* keep = getenv("ORRINDAL_KEEP_SCREENSHOTS")) {
    (void)gfx::saveScreenshotPng(shot, std::string(keep) + "/player-tab.png");
  }
}

}  // namespace
}  // namespace orrindal
