// The player state file: round trips, both forms, header rules, caps and broken files, with a
// private home folder per test.
#include "player/state_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fs.h"
#include "tests/player/player_home.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;
using test::TempDir;

using Home = test::PlayerHome;

// The version line that opens every file in the current form. A file without it is read as the
// legacy playlist form.
const std::string kHead = "#orrindal-player-v2\n";

TEST(StateFile, MissingFileGivesDefaults) {
  Home h;
  PlayerState s;
  ASSERT_TRUE(loadPlayerState(s));
  ASSERT_EQ(s.playlists.size(), 1u);
  EXPECT_EQ(s.playlists[0].name, "Queue");
  ASSERT_EQ(s.libraryIndexes.size(), 1u);
  EXPECT_EQ(s.libraryIndexes[0].name, "Local Media");
  EXPECT_TRUE(s.libraryIndexes[0].roots.empty());
  EXPECT_EQ(s.statusText.view(), "no media roots found yet; paste a folder path to index");
  EXPECT_TRUE(s.savingEnabled);

  // With a candidate folder below home, and the default root existing.
  PlayerState t;
  h.dir.write("Music/x.txt", "");
  h.dir.write("root/x.txt", "");
  // Only the root and Music folders are created, so the default root is kept as the index root and
  // Music is the only candidate. The video folder does not exist.
  setPlayerFolders(PlayerFolders{h.dir.file("root"), {"Music", "video"}, {h.dir.file("Music")}});
  ASSERT_TRUE(loadPlayerState(t));
  EXPECT_EQ(t.libraryIndexes[0].roots, std::vector<std::string>{h.dir.file("root")});
  EXPECT_EQ(t.rootCandidates, std::vector<std::string>{h.dir.file("Music")});
  EXPECT_EQ(t.statusText.view(), "library empty; click Auto or choose a scan root");
  // A second load of the same state does nothing.
  h.writeState(kHead + "[L]\n/a/b.mp3\n[/L]\n");
  ASSERT_TRUE(loadPlayerState(t));
  EXPECT_TRUE(t.libraryPaths.empty());
}

TEST(StateFile, RoundTripKeepsEverythingSaved) {
  Home h;
  h.dir.write("r1/x", "");
  PlayerState s;
  ASSERT_TRUE(loadPlayerState(s));
  // The second index has an empty name, which must survive the round trip as an empty name.
  s.libraryIndexes = {LibraryIndex{"Local Media", {}}, LibraryIndex{"", {h.dir.file("r1")}}};
  s.currentIndex = 1;
  s.libraryPaths = {"/m/a.mp3", "/m/b b.mkv", "/m/c.flac"};
  // A zero duration is not written, and 12.0004 is written with three decimals as 12.000, so it
  // reads back as 12.0.
  s.libraryDurations = {245.5, 0, 12.0004};
  s.playlists = {Playlist{"Queue", {"/m/a.mp3", "/elsewhere/z.ogg"}}, Playlist{"Mix 2", {}}};
  s.shuffle = true;
  s.includeVideo = false;
  s.includeMarkdown = true;
  // The value is 2 to the 100th power, which needs the full 128-bit width to print and to parse
  // back.
  s.lastScanNs = static_cast<__int128>(1) << 100;
  s.currentItem = 2;
  s.libraryLookup.reset();
  ASSERT_TRUE(savePlayerState(s));
  EXPECT_EQ(s.statusText.view(), "saved 2 playlists");
  std::string text = test::readFile(h.stateFile());
  EXPECT_EQ(text.substr(0, kHead.size()), kHead);
  EXPECT_TRUE(test::contains(text, "[M]\n245.500\t/m/a.mp3\n12.000\t/m/c.flac\n[/M]\n"));
  EXPECT_TRUE(test::contains(text, "#last_scan_ns:1267650600228229401496703205376\n"));

  PlayerState t;
  ASSERT_TRUE(loadPlayerState(t));
  EXPECT_EQ(t.libraryPaths, s.libraryPaths);
  EXPECT_EQ(t.libraryDurations, (std::vector<double>{245.5, 0, 12.0}));
  ASSERT_EQ(t.libraryIndexes.size(), 2u);
  EXPECT_EQ(t.libraryIndexes[1].name, "");
  EXPECT_EQ(t.libraryIndexes[1].roots, s.libraryIndexes[1].roots);
  EXPECT_EQ(t.currentIndex, 1u);
  ASSERT_EQ(t.playlists.size(), 2u);
  EXPECT_EQ(t.playlists[0].items, s.playlists[0].items);
  EXPECT_EQ(t.playlists[1].name, "Mix 2");
  EXPECT_TRUE(t.shuffle);
  EXPECT_FALSE(t.includeVideo);
  EXPECT_TRUE(t.includeMarkdown);
  EXPECT_TRUE(t.lastScanNs == s.lastScanNs);
  EXPECT_EQ(t.currentItem, 2u);
  // The list is there at once; the load builds no search keys (the search does, later).
  EXPECT_TRUE(t.librarySearchKeys.empty());
  EXPECT_EQ(t.statusText.view(), "loaded 3 library items across 2 playlists");
  // Saving the loaded state gives the same bytes.
  ASSERT_TRUE(savePlayerState(t));
  // A save of the loaded state must reproduce the first file byte for byte, so the reader and the
  // writer keep every saved field the same way.
  EXPECT_EQ(test::readFile(h.stateFile()), text);
}

TEST(StateFile, EmptyStateSavesHeaderAndEmptyBlocks) {
  Home h;
  PlayerState s;
  ASSERT_TRUE(savePlayerState(s));
  // The headers come in a fixed order, and the library and duration blocks are always written,
  // even when empty. An empty state has no indexes or playlists, so it writes no index or playlist
  // blocks.
  EXPECT_EQ(test::readFile(h.stateFile()),
            kHead +
                "#selected:0\n#selected_index:0\n#current_source:library\n#current_index:0\n"
                "#current_playlist:0\n#shuffle:0\n#last_scan_ns:0\n#include_audio:1\n"
                "#include_video:1\n#include_markdown:0\n[L]\n[/L]\n[M]\n[/M]\n");
}

// Each case loads one file and checks one outcome.
TEST(StateFile, ReaderRules) {
  Home h;
  h.dir.write("gone-later/x", "");
  // Ten library paths, so an item number of 5 would still be in range of the library. That lets
  // the playlist case show that the playlist's own size limits the item.
  const std::string lib10 = [] {
    std::string s = "[L]\n";
    for (int i = 0; i < 10; ++i) s += "/l/" + std::to_string(i) + ".mp3\n";
    return s + "[/L]\n";
  }();
  // There are forty paths, too many to stay in place as the vector grows. The last line repeats
  // the sixth path, and the queue must drop that repeat.
  const std::string legacyShort = [] {
    std::string s = "#EXTM3U\n";
    for (int i = 0; i < 40; ++i) s += "/m/" + std::to_string(i) + ".mp3\n";
    return s + "/m/5.mp3\n";
  }();
  struct Case {
    std::string name;
    std::string text;
    std::function<void(const PlayerState&)> check;
  };
  const std::vector<Case> cases = {
      {"crlf", kHead + "#shuffle:1\r\n[L]\r\n/a/x.mp3\r\r\n[/L]\r\n",
       [](auto& s) {
         // Every trailing carriage return before the newline is removed, including the two after
         // the path.
         EXPECT_TRUE(s.shuffle);
         EXPECT_EQ(s.libraryPaths, std::vector<std::string>{"/a/x.mp3"});
       }},
      {"shuffle true", kHead + "#shuffle:true\n", [](auto& s) { EXPECT_FALSE(s.shuffle); }},
      {"shuffle 01", kHead + "#shuffle:01\n", [](auto& s) { EXPECT_FALSE(s.shuffle); }},
      {"shuffle blank", kHead + "#shuffle: 1\n", [](auto& s) { EXPECT_FALSE(s.shuffle); }},
      {"selected index limited", kHead + "[I]a\n[/I]\n[I]b\n[/I]\n#selected_index:99\n",
       [](auto& s) { EXPECT_EQ(s.currentIndex, 1u); }},
      {"selected index bad", kHead + "[I]a\n[/I]\n[I]b\n[/I]\n#selected_index:abc\n",
       [](auto& s) { EXPECT_EQ(s.currentIndex, 0u); }},
      {"underscores", kHead + "[I]a\n[/I]\n[I]b\n[/I]\n[I]c\n[/I]\n#selected_index:0_2\n",
       [](auto& s) { EXPECT_EQ(s.currentIndex, 2u); }},
      {"playlist source narrows the item",
       kHead + "#current_source:playlist\n#current_playlist:1\n#current_index:5\n" + lib10 +
           "[P]Queue\n[/P]\n[P]two\n/p/1.mp3\n/p/2.mp3\n/p/3.mp3\n[/P]\n",
       [](auto& s) {
         // The item number 5 ends at 2, the last of the second playlist's three items. The source
         // and both playlist numbers still read back as library and 0.
         EXPECT_FALSE(s.sourceIsPlaylist);
         EXPECT_EQ(s.currentItem, 2u);
         EXPECT_EQ(s.currentPlaylist, 0u);
         EXPECT_EQ(s.shownPlaylist, 0u);
       }},
      {"include music", kHead + "#include_audio:0\n#include_music:1\n",
       [](auto& s) { EXPECT_TRUE(s.includeAudio); }},
      {"include music 0", kHead + "#include_audio:0\n#include_music:0\n",
       [](auto& s) { EXPECT_FALSE(s.includeAudio); }},
      {"index blocks", kHead + "[I]same\n" + "ROOT\nROOT\n[/I]\n[I]same\n/no/such/dir\n[/I]\n",
       [](auto& s) {
         ASSERT_EQ(s.libraryIndexes.size(), 2u);
         EXPECT_EQ(s.libraryIndexes[0].roots.size(), 1u);
         EXPECT_TRUE(s.libraryIndexes[1].roots.empty());
       }},
      {"library block", kHead + "[L]\n/a/x.mp3\nnotes.txt\n/a/x.mp3\n  /gone/y.flac  \n[/L]\n",
       [](auto& s) {
         // In the library block a repeat and the non-absolute line are dropped, and surrounding
         // spaces are trimmed. Each path kept gets a duration slot.
         EXPECT_EQ(s.libraryPaths, (std::vector<std::string>{"/a/x.mp3", "/gone/y.flac"}));
         EXPECT_EQ(s.libraryDurations.size(), 2u);
       }},
      // Repeats are dropped across blocks, around stray lines and in a block the file never
      // closes; durations stay with their paths.
      {"library blocks repeat",
       kHead + "[L]\n/a/x.mp3\n/a/y.mp3\n[/L]\n[M]\n4.5\t/a/y.mp3\n[/M]\n[L]\n/a/z.mp3\n"
               "/a/y.mp3\n#shuffle:1\n/a/x.mp3\n/a/w.mp3\n/a/z.mp3\n",
       [](auto& s) {
         EXPECT_EQ(s.libraryPaths,
                   (std::vector<std::string>{"/a/x.mp3", "/a/y.mp3", "/a/z.mp3", "/a/w.mp3"}));
         // Only y has a duration, 4.5, and it stays with y when later blocks add z and w. The
         // header line inside the unclosed block still applies.
         EXPECT_EQ(s.libraryDurations, (std::vector<double>{0, 4.5, 0, 0}));
         EXPECT_TRUE(s.shuffle);
       }},
      {"durations",
       kHead + "[M]\n9.0\t/a/x.mp3\n[/M]\n[L]\n/a/x.mp3\n/a/y.mp3\n/a/z.mp3\n/a/w.mp3\n[/L]\n"
               "[M]\n0.000\t/a/x.mp3\n-3\t/a/y.mp3\n12.5\t/a/z.mp3\ninf\t/a/w.mp3\nnan\t/a/w.mp3\n"
               "7\t/not/in/library.mp3\nno tab\n[/M]\n",
       [](auto& s) {
         // A negative, infinite or NaN duration reads as 0. A path not in the library and a line
         // with no tab are ignored.
         EXPECT_EQ(s.libraryDurations, (std::vector<double>{0, 0, 12.5, 0}));
       }},
      {"playlists", kHead + "[P]A\n/p/1.mp3\n/p/1.mp3\nnot media\n[/P]\n[P]B\n/p/1.mp3\n[/P]\n",
       [](auto& s) {
         ASSERT_EQ(s.playlists.size(), 2u);
         // Within one playlist a repeat is dropped but any non-empty text is kept. The same path
         // may still appear in a second playlist.
         EXPECT_EQ(s.playlists[0].items, (std::vector<std::string>{"/p/1.mp3", "not media"}));
         EXPECT_EQ(s.playlists[1].items, std::vector<std::string>{"/p/1.mp3"});
       }},
      {"legacy m3u",
       "#EXTM3U\n#EXTINF:123,Artist - One\n/m/one.mp3\n\n#EXTINF:5,Two\n/m/two.ogg\n"
       "/m/one.mp3\ncover.jpg\n#current:1\n#shuffle:1\n",
       [](auto& s) {
         // In the legacy form, EXTINF and blank lines, the repeat and the non-media name are
         // skipped. The same list fills both the library and a single Queue playlist.
         EXPECT_EQ(s.libraryPaths, (std::vector<std::string>{"/m/one.mp3", "/m/two.ogg"}));
         ASSERT_EQ(s.playlists.size(), 1u);
         EXPECT_EQ(s.playlists[0].name, "Queue");
         EXPECT_EQ(s.playlists[0].items, s.libraryPaths);
         EXPECT_EQ(s.currentItem, 1u);
         EXPECT_TRUE(s.shuffle);
         EXPECT_EQ(s.libraryIndexes.size(), 1u);
       }},
      // Short paths live inside their string objects, which move as the library grows; the
      // queue's duplicate test must not look at where they were.
      {"legacy short paths", legacyShort,
       [](auto& s) {
         std::vector<std::string> want;
         for (int i = 0; i < 40; ++i) want.push_back("/m/" + std::to_string(i) + ".mp3");
         EXPECT_EQ(s.libraryPaths, want);
         ASSERT_EQ(s.playlists.size(), 1u);
         EXPECT_EQ(s.playlists[0].items, want);
       }},
      {"garbage", std::string("\x01\xff[I]\n\n[P]", 8),
       [](auto& s) {
         // Binary bytes and unclosed blocks still load successfully, giving the default single
         // playlist and no library paths.
         EXPECT_EQ(s.playlists.size(), 1u);
         EXPECT_TRUE(s.libraryPaths.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // Each ROOT marker becomes the absolute path of a folder that exists, so the index case sees
    // one real root written twice.
    for (auto at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT"))
      text.replace(at, 4, h.dir.file("gone-later"));
    h.writeState(text);
    PlayerState s;
    ASSERT_TRUE(loadPlayerState(s));
    c.check(s);
    // Every case loads without error, so saving must stay enabled.
    EXPECT_TRUE(s.savingEnabled);
  }
}

// A path that would read back as a section or header line is left out of the file with a
// warning, instead of turning into a playlist or a setting at the next load; the current item
// stays the same track.
TEST(StateFile, WriterSkipsPathsTheFileCannotHold) {
  Home h;
  // Read as the legacy form, this gives four library paths: the lines that look like a playlist
  // tag and a header count as paths, and the bracketed L line does not. Item 3 is then /m/b.mp3.
  h.writeState("#EXTM3U\n[P]x.mp3\n/m/a.mp3\n#selected:9.mp3\n[L]\n/m/b.mp3\n#current:3\n");
  PlayerState s;
  ASSERT_TRUE(loadPlayerState(s));
  ASSERT_EQ(s.libraryPaths.size(), 4u);
  ASSERT_EQ(currentTrackPath(s).value(), "/m/b.mp3");
  s.libraryDurations = {3, 4, 5, 6};
  test::StderrCapture err;
  ASSERT_TRUE(savePlayerState(s));
  for (const char* path : {"[P]x.mp3", "#selected:9.mp3"})
    EXPECT_TRUE(test::contains(err.text(), std::string("warning: player: skipping a path the "
                                                       "state file cannot hold: ") +
                                               path + "\n"))
        << err.text();

  PlayerState t;
  ASSERT_TRUE(loadPlayerState(t));
  const std::vector<std::string> kept{"/m/a.mp3", "/m/b.mp3"};
  EXPECT_EQ(t.libraryPaths, kept);
  // The durations of the skipped paths go with them, leaving 4 and 6. The current item moves from
  // 3 to 1 so it still names /m/b.mp3.
  EXPECT_EQ(t.libraryDurations, (std::vector<double>{4, 6}));
  ASSERT_EQ(t.playlists.size(), 1u);
  EXPECT_EQ(t.playlists[0].items, kept);
  EXPECT_EQ(currentTrackPath(t).value(), "/m/b.mp3");
  // A skipped header-like path must not come back as a setting, so shuffle stays at its default.
  EXPECT_FALSE(t.shuffle);

  for (const char* fine :
       {"/m/[P]x.mp3", "[Pa]x.mp3", "#current:1.mp3", "/m/#shuffle:1.mp3", "a\rb", "\r/a"})
    EXPECT_TRUE(stateFileCanHold(fine)) << fine;
  for (const char* not_ :
       {"[I]", "[/M]", "#orrindal-player-v2", "#include_music:x", "a\nb", "/m/A\r", "a\r\n"})
    EXPECT_FALSE(stateFileCanHold(not_)) << not_;
}

// A carriage return inside a path is written and read back byte for byte, in every list and in
// the durations; a state file that holds such paths saves to the same bytes.
TEST(StateFile, CarriageReturnsInsidePathsRoundTrip) {
  Home h;
  // The root folder's own name holds a carriage return, so the index block must keep one too.
  const std::string root = h.dir.file("in\rside");
  h.dir.write("in\rside/x", "");
  const std::string a = "/m/Album\r/a.mp3", b = "/m/mid\rname.flac", c = "/m/\r\rtwo.ogg";
  // The file is written exactly as a save of this state would write it, so the final comparison
  // can expect the same bytes back.
  const std::string text = kHead +
                           "#selected:0\n#selected_index:0\n#current_source:library\n"
                           "#current_index:1\n#current_playlist:0\n#shuffle:0\n#last_scan_ns:0\n"
                           "#include_audio:1\n#include_video:1\n#include_markdown:0\n"
                           "[I]Local Media\n" +
                           root + "\n[/I]\n[L]\n" + a + "\n" + b + "\n" + c +
                           "\n[/L]\n[M]\n12.500\t" + b + "\n[/M]\n[P]Queue\n" + c + "\n" + a +
                           "\n[/P]\n";
  h.writeState(text);
  PlayerState s;
  ASSERT_TRUE(loadPlayerState(s));
  EXPECT_EQ(std::vector<std::string>(s.libraryPaths.begin(), s.libraryPaths.end()),
            (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(s.libraryDurations, (std::vector<double>{0, 12.5, 0}));
  EXPECT_EQ(s.libraryIndexes.at(0).roots, std::vector<std::string>{root});
  EXPECT_EQ(s.playlists.at(0).items, (std::vector<std::string>{c, a}));
  EXPECT_EQ(currentTrackPath(s).value(), b);
  test::StderrCapture err;
  ASSERT_TRUE(savePlayerState(s));
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(test::readFile(h.stateFile()), text);
}

TEST(StateFile, HeaderNumbers) {
  struct Case {
    const char* text;
    std::uint64_t value;
  };
  // Only decimal digits are read, with an optional plus sign and underscores strictly between
  // digits. Any other character, an empty text, or a value above UINT64_MAX gives 0.
  const Case cases[] = {{"42", 42},
                        {"+7", 7},
                        {"1_000", 1000},
                        {"_1", 0},
                        {"1_", 0},
                        {"-3", 0},
                        {"", 0},
                        {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", 0},
                        {"1 ", 0},
                        {"0x10", 0}};
  for (const Case& c : cases) EXPECT_EQ(parseHeaderUnsigned(c.text), c.value) << c.text;
}

// A file that cannot be read keeps the defaults, names the error, and is never overwritten.
TEST(StateFile, FailedLoadTurnsSavingOff) {
  Home h;
  h.dir.write(".orrindal/x", "");
  {
    int fd = ::open(h.stateFile().c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // A sparse file one byte over the reader's cap makes the load fail with StreamTooLong without
    // writing that many bytes.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPlayerStateFileCap) + 1), 0);
    ::close(fd);
  }
  PlayerState s;
  auto r = loadPlayerState(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::StreamTooLong);
  EXPECT_EQ(s.playlists.size(), 1u);
  EXPECT_FALSE(s.savingEnabled);
  EXPECT_TRUE(test::contains(std::string(s.statusText.view()), "error.StreamTooLong"));
  // With saving off, a save reports success but leaves the oversized file's size unchanged.
  ASSERT_TRUE(savePlayerState(s));  // does nothing
  EXPECT_EQ(fileSize(h.stateFile()).value(), kPlayerStateFileCap + 1);

  // A folder in the file's place is an error too.
  ASSERT_EQ(::unlink(h.stateFile().c_str()), 0);
  // A folder in the state file's place makes the load fail and turns saving off as well.
  h.dir.write(".orrindal/player_playlist.m3u/inner", "");
  PlayerState t;
  EXPECT_FALSE(loadPlayerState(t));
  EXPECT_FALSE(t.savingEnabled);
}

TEST(StateFile, NoHomeFails) {
  // With both home variables unset, the home folder cannot be found. The load keeps its defaults
  // and the save fails with the same error.
  ScopedEnv profile("USERPROFILE", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  PlayerState s;
  auto r = loadPlayerState(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::EnvironmentVariableNotFound);
  EXPECT_EQ(s.playlists.size(), 1u);
  PlayerState t;
  EXPECT_EQ(savePlayerState(t).error(), Error::EnvironmentVariableNotFound);
}

// A text over the reader's cap is refused and the old file stays.
TEST(StateFile, OversizedSaveKeepsTheOldFile) {
  Home h;
  PlayerState s;
  ASSERT_TRUE(savePlayerState(s));
  std::string before = test::readFile(h.stateFile());
  const std::string longName(4000, 'n');
  // This is 17,000 paths of about 4,000 bytes each, roughly 68 million bytes, which goes over the
  // reader's cap. The save is refused with FileTooLarge before the old file is replaced.
  for (int i = 0; i < 17'000; ++i) s.libraryPaths.push_back(longName + std::to_string(i) + ".mp3");
  s.libraryDurations.assign(s.libraryPaths.size(), 0);
  auto r = savePlayerState(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::FileTooLarge);
  EXPECT_EQ(test::readFile(h.stateFile()), before);
}

}  // namespace
}  // namespace orrindal
