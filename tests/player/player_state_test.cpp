// The player state record: media kinds, the current item, path lookups and the reset to the
// initial image.
#include "player/player_state.h"

#include <gtest/gtest.h>

#include "player/library_search.h"

namespace orrindal {
namespace {

TEST(PlayerState, MediaKindsByExtension) {
  struct Case {
    const char* path;
    bool video;
    bool audio;
  };
  const Case cases[] = {
      {"Song.MP3", false, true},  {"clip.WebM", true, false}, {"a.Opus", false, true},
      {"/m/x.flac", false, true}, {"movie.MKV", true, false}, {"archive.mp3.bak", false, false},
      {"README", false, false},   {"x.mp3x", false, false},   {"/music.d/track", false, false},
      {"a.wma", false, true},     {"b.wmv", true, false},     {".mp3", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isVideoPath(c.path), c.video) << c.path;
    EXPECT_EQ(isAudioPath(c.path), c.audio) << c.path;
  }
}

TEST(PlayerState, CurrentTrackPathAndLookups) {
  PlayerState s;
  EXPECT_FALSE(currentTrackPath(s));  // empty library
  s.libraryPaths = {"/Music/a.mp3", "/Music/b.mp3"};
  s.libraryDurations = {0, 0};
  s.playlists = {Playlist{"Queue", {"/q/1.mp3", "/q/2.mp3"}}};
  s.currentItem = 1;
  EXPECT_EQ(currentTrackPath(s).value(), "/Music/b.mp3");
  s.sourceIsPlaylist = true;
  s.currentPlaylist = 0;
  EXPECT_EQ(currentTrackPath(s).value(), "/q/2.mp3");
  s.currentPlaylist = 1;  // equal to the number of playlists
  EXPECT_FALSE(currentTrackPath(s));
  s.currentPlaylist = 0;
  s.currentItem = 2;
  EXPECT_FALSE(currentTrackPath(s));

  EXPECT_EQ(indexOfPath(s.libraryPaths, "/Music/b.mp3"), 1u);
  EXPECT_FALSE(indexOfPath(s.libraryPaths, "/music/a.mp3"));
  EXPECT_EQ(libraryPosition(s, "/Music/a.mp3"), 0u);
  EXPECT_FALSE(libraryPosition(s, "/music/a.mp3"));
}

// The hashed lookup must stay right while the library grows and after removals, also for many
// long paths sharing a prefix.
TEST(PlayerState, HashedLookupFollowsTheLibrary) {
  PlayerState s;
  const std::string prefix(300, 'p');
  for (int i = 0; i < 5000; ++i) appendLibraryItem(s, prefix + "/" + std::to_string(i) + ".mp3");
  EXPECT_EQ(libraryPosition(s, prefix + "/4999.mp3"), 4999u);
  EXPECT_EQ(s.librarySearchKeys.size(), 5000u);
  removeLibraryItem(s, 0);
  EXPECT_EQ(libraryPosition(s, prefix + "/4999.mp3"), 4998u);
  EXPECT_FALSE(libraryPosition(s, prefix + "/0.mp3"));
  EXPECT_EQ(s.libraryDurations.size(), s.libraryPaths.size());
  EXPECT_EQ(s.librarySearchKeys.size(), s.libraryPaths.size());
  EXPECT_EQ(s.librarySearchKeys[0].nameLower, "1");
  // Direct appends (as the state file's reader makes) are caught up on the next lookup.
  s.libraryPaths.push_back("/x/new.mp3");
  s.libraryDurations.push_back(0);
  EXPECT_EQ(libraryPosition(s, "/x/new.mp3"), 4999u);
}

// A library path's bytes stay where they are while the list grows (a view taken early still
// reads the path), and removals keep the order of what is left, also once the list packs itself.
TEST(PlayerState, LibraryPathsStayPutAndKeepTheirOrder) {
  PathList list;
  list.push_back("/m/0.mp3");
  list.push_back("");
  const std::string_view first = list[0];
  std::vector<std::string> want{"/m/0.mp3", ""};
  for (int i = 1; i < 20'000; ++i) {
    want.push_back("/m/" + std::to_string(i) + (i % 7 ? ".mp3" : std::string(300, 'x')));
    list.push_back(want.back());
  }
  EXPECT_EQ(first, "/m/0.mp3");
  EXPECT_EQ(list, want);

  PathList copy = list;
  const std::vector<std::string> all = want;
  for (std::size_t i = list.size(); i-- > 0;)
    if (i % 3 != 0) {
      list.erase(i);
      want.erase(want.begin() + static_cast<std::ptrdiff_t>(i));
    }
  EXPECT_EQ(list, want);
  EXPECT_EQ(copy, all);
  PathList moved = std::move(copy);
  // NOLINTNEXTLINE(bugprone-use-after-move): what a moved-from list holds is the point
  EXPECT_TRUE(copy.empty());
  copy.push_back("/again.mp3");
  EXPECT_EQ(copy, std::vector<std::string>{"/again.mp3"});
  EXPECT_EQ(moved[1], "");
}

// Keys are appended with a new item only when they cover every earlier one; otherwise the
// search's catch-up builds them in order.
TEST(PlayerState, KeysLagBehindAndCatchUp) {
  PlayerState s;
  s.libraryPaths = {"/a/One.mp3", "/a/Two.mp3"};
  s.libraryDurations = {0, 0};
  appendLibraryItem(s, "/a/Three.mp3");
  EXPECT_TRUE(s.librarySearchKeys.empty());
  updateSearch(s);
  ASSERT_EQ(s.librarySearchKeys.size(), 3u);
  EXPECT_EQ(s.librarySearchKeys[0].nameLower, "one");
  EXPECT_EQ(s.librarySearchKeys[2].nameLower, "three");
}

TEST(PlayerState, DeinitPutsTheInitialImageBack) {
  PlayerState s;
  s.initialised = true;
  s.savingEnabled = false;
  s.volume = 0.1f;
  s.includeAudio = false;
  s.lastClickTime = 3;
  appendLibraryItem(s, "/a/b.mp3");
  s.playlists.push_back(Playlist{"Queue", {"/a/b.mp3"}});
  s.searchText.assign("abc");
  deinitPlayerState(s);
  EXPECT_FALSE(s.initialised);
  EXPECT_TRUE(s.savingEnabled);
  EXPECT_FLOAT_EQ(s.volume, 0.72f);
  EXPECT_TRUE(s.includeAudio);
  EXPECT_TRUE(s.includeVideo);
  EXPECT_DOUBLE_EQ(s.lastClickTime, -1.0);
  EXPECT_TRUE(s.libraryPaths.empty());
  EXPECT_TRUE(s.playlists.empty());
  EXPECT_TRUE(s.searchText.empty());
  EXPECT_EQ(s.searchServiceUrl.view(), "http://127.0.0.1:8080");
  EXPECT_FALSE(libraryPosition(s, "/a/b.mp3"));
}

TEST(PlayerState, StatusIsCutOrKept) {
  PlayerState s;
  setPlayerStatus(s, std::string(200, 'x'));
  EXPECT_EQ(s.statusText.size(), 160u);
  EXPECT_EQ(s.statusFrames, 180u);
  setPlayerStatus(s, "short");
  setPlayerStatusIfFits(s, std::string(161, 'y'));
  EXPECT_EQ(s.statusText.view(), "short");
}

}  // namespace
}  // namespace orrindal
