// The data loader: the Recent list, the browser's first listing and the draft in document 0
// (cut, or a folder or FIFO that warns), and the Recent list's failure warning. The player
// loader with a large library in a real window under Xvfb: the list shows before the search keys
// are built, and a search typed at once finds what it should.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/gfx_test_support.h"
#include "player/library_search.h"
#include "player/player_widgets.h"
#include "player/state_file.h"
#include "tests/player/player_home.h"
#include "tests/support/draw_trace.h"
#include "tests/support/test_support.h"
#include "workspace/gui.h"
#include "workspace/gui_loaders.h"
#include "workspace/gui_state.h"

namespace orrindal {
namespace {

TEST(DataLoader, FillsRecentBrowserAndDraftThenSetsItsFlag) {
  struct Case {
    const char* name;
    std::optional<std::string> draft;  // nothing: the draft path is a folder, or a FIFO
    std::size_t loaded;
    std::string log;
    bool fifo = false;
  };
  std::string big(70'000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::vector<Case> cases{
      {"70,000 bytes", big, 65'535, ""},
      {"a folder", std::nullopt, 0, "warning: editor draft load failed: error.IsDir\n"},
      // Nothing ever writes into it: the loader must not wait, or the window never opens.
      {"a FIFO", std::nullopt, 0, "warning: editor draft load failed: error.NotRegularFile\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    test::ScopedEnv h("HOME", home.path());
    test::ScopedEnv u("USERPROFILE", std::nullopt);
    const std::string draftPath = home.file(".orrindal/editor-draft.txt");
    if (c.draft) {
      home.write(".orrindal/editor-draft.txt", *c.draft);
    } else if (c.fifo) {
      ::mkdir(home.file(".orrindal").c_str(), 0700);
      ASSERT_EQ(::mkfifo(draftPath.c_str(), 0600), 0);
    } else {
      home.write(".orrindal/editor-draft.txt/inside", "x");
    }
    home.write(".orrindal/audio-history/1700-cloud.txt", "hello");
    home.write(".orrindal/notes.md", "n");
    Config config = defaultConfig();
    auto state = std::make_unique<GuiState>();
    resetEditorState(state->editor);
    ASSERT_TRUE(pointBrowserAt(state->editor.browser, home.path() + "/.orrindal"));
    GuiInitParams params{&config, &state->recent, &state->editor, &state->data_ready, {}};
    test::StderrCapture err;
    EXPECT_TRUE(test::endsWhileFifoIsIdle(draftPath, [&] { loadGuiInitialState(params); }));
    EXPECT_EQ(err.text(), c.log);
    EXPECT_TRUE(state->data_ready.load());
    ASSERT_EQ(state->recent.size(), 1u);
    EXPECT_EQ(state->recent[0].transcript, "hello");
    const EditorDoc& doc = state->editor.docs[0];
    EXPECT_EQ(doc.text.size(), c.loaded);
    EXPECT_EQ(doc.cursor, c.loaded);
    EXPECT_FALSE(doc.dirty);
    if (c.draft) {
      EXPECT_EQ(doc.textView(), c.draft->substr(0, c.loaded));
    }
    bool listed = false;
    for (const auto& e : state->editor.browser.entries) listed |= e.nameView() == "notes.md";
    EXPECT_TRUE(listed);
  }
}

TEST(RecentList, AFailedListingWarnsAndGivesNothing) {
  test::TempDir home;
  Config config = defaultConfig();
  config.audio_history_dir = home.write("not-a-folder", "x");
  test::StderrCapture err;
  EXPECT_TRUE(loadRecentList(config).empty());
  EXPECT_EQ(err.text(), "warning: history load failed: error.NotDir\n");
}

TEST(RecentList, TakesTheNewest24) {
  test::TempDir home;
  Config config = defaultConfig();
  config.audio_history_dir = home.path() + "/h";
  for (int i = 0; i < 30; ++i) {
    home.write("h/" + std::to_string(1000 + i) + "-cloud.txt", "t" + std::to_string(i));
  }
  auto list = loadRecentList(config);
  ASSERT_EQ(list.size(), 24u);
  EXPECT_EQ(list.front().name, "1029-cloud");
  EXPECT_EQ(list.back().name, "1006-cloud");
}

// The workspace window with a state file of 60,000 items, its key worker held back until the
// search has settled: the Player tab lists the library while no key is built, and the search
// typed at once (F4, "/", "needle 7") settles on the hits the search gives with every key built.
TEST(PlayerLoader, ALargeLibraryShowsBeforeItsKeysAndASearchTypedAtOnceFindsWhatItShould) {
  test::ensureXvfb();
  gfx::useRealPlatform();
  const test::PlayerHome player;
  constexpr std::size_t kItems = 60'000;
  static_assert(kItems > kSearchKeyWorkerFrom);
  PlayerState expected;
  std::string file = "#orrindal-player-v2\n[L]\n";
  for (std::size_t i = 0; i < kItems; ++i) {
    const std::string path = i % 500 == 7 ? "/lib/Needles/Needle " + std::to_string(i) + ".mp3"
                                          : "/lib/Artist " + std::to_string(i / 100) + "/Song " +
                                                std::to_string(i) + (i % 3 == 0 ? ".flac" : ".mp3");
    file += path + "\n";
    appendLibraryItem(expected, path);
  }
  file += "[/L]\n";
  player.writeState(file);
  const std::string query = "needle 7";
  expected.searchText.assign(query);
  refreshSearchQuery(expected);
  // A search settles in a step per block of items; far more steps than items is a search that
  // never settles.
  for (std::size_t step = 0; expected.searchDirty && step <= kItems; ++step) updateSearch(expected);
  ASSERT_FALSE(expected.searchDirty) << "the search never settled";
  ASSERT_GT(expected.searchHits.size(), 10u);

  std::atomic<bool> release{false};
  setSearchKeyWorkerHold([&] { test::holdUntil(release); });
  int stage = 0;
  bool listShownWithoutKeys = false;
  std::uint64_t keysWhenSettled = 1, keysAtTheEnd = 0;
  bool workerRan = false;
  std::vector<SearchHit> hits;
  std::string window;
  const test::Deadline giveUp(180);  // a guard, never a wait
  GuiRunOptions options;
  options.after_frame = [&](const GuiState& s) {
    const PlayerState& p = s.player;
    if (giveUp.passed()) stage = 4;
    if (stage == 0 && s.data_ready.load() && s.player_ready.load()) {
      window = test::waitForWindow("Orrindal").value_or("");
      gfx::startDrawTrace();
      test::pressKey(window, "F4");
      stage = 1;
    } else if (stage == 1 && s.tab == GuiTab::player) {
      // This frame drew the tab: its first rows are the library's first items.
      const auto texts = test::textsOfFrame(gfx::takeDrawTrace(), gfx::windowState().frames - 1);
      gfx::stopDrawTrace();
      listShownWithoutKeys = test::has(texts, std::string(ptab::displayName(p.libraryPaths[0]))) &&
                             searchKeysReady(p) == 0;
      for (const char* key : {"slash", "n", "e", "e", "d", "l", "e", "space", "7"})
        test::pressKey(window, key);
      stage = 2;
    } else if (stage == 2 && p.searchText.view() == query && !p.searchDirty) {
      hits = p.searchHits;
      keysWhenSettled = searchKeysReady(p);
      workerRan = p.keyWorker != nullptr;
      release = true;
      stage = 3;
    } else if (stage == 3 && p.librarySearchKeys.size() == p.libraryPaths.size()) {
      keysAtTheEnd = p.librarySearchKeys.size();
      stage = 4;
    }
    if (stage == 4) {
      release = true;
      gfx::requestWindowClose();
    }
  };
  Config config = defaultConfig();
  const auto ran = runGui(config, options);
  gfx::stopDrawTrace();
  setSearchKeyWorkerHold({});
  ASSERT_TRUE(ran);
  EXPECT_TRUE(listShownWithoutKeys);
  EXPECT_TRUE(workerRan);
  EXPECT_EQ(keysWhenSettled, 0u);
  ASSERT_EQ(hits.size(), expected.searchHits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].item, expected.searchHits[i].item) << "row " << i;
    EXPECT_EQ(hits[i].score, expected.searchHits[i].score) << "row " << i;
  }
  EXPECT_EQ(keysAtTheEnd, kItems);
}

}  // namespace
}  // namespace orrindal
