// The local library search: keys, scores as tables, hit order, near-duplicates and the
// per-frame batches.
#include "player/library_search.h"

#include <gtest/gtest.h>

#include "platform/log.h"

namespace orrindal {
namespace {

PlayerState stateWith(const std::vector<std::string>& paths, std::vector<double> durations = {}) {
  PlayerState s;
  for (const auto& p : paths) appendLibraryItem(s, p);
  for (std::size_t i = 0; i < durations.size(); ++i) s.libraryDurations[i] = durations[i];
  return s;
}

// Runs the search to its end for `text`; returns the hits.
std::vector<SearchHit> search(PlayerState& s, std::string_view text) {
  s.searchText.assign(text);
  refreshSearchQuery(s);
  while (s.searchDirty) updateSearch(s);
  return s.searchHits;
}

TEST(LibrarySearch, KeysAndName) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"/m/My_Song.mp3", "My_Song"},
                        {"C:\\m\\a.b.flac", "a.b"},
                        {"/m/.hidden", ""},
                        {"/m/noext", "noext"},
                        {"/m.d/x", "x"}};
  for (const Case& c : cases) EXPECT_EQ(searchItemName(c.path), c.name) << c.path;
  SearchKeys k = buildSearchKeys("/Mu sic/Lo-Fi Ünï.MP3");
  EXPECT_EQ(k.nameLower, "lo-fi Ünï");
  EXPECT_EQ(k.pathLower, "/mu sic/lo-fi Ünï.mp3");
  EXPECT_EQ(k.nameAlnum, "lofin");
  EXPECT_EQ(k.pathAlnum, "musiclofinmp3");
}

TEST(LibrarySearch, Scores) {
  auto score = [](const char* path, const char* text) {
    PlayerState s = stateWith({path});
    s.searchText.assign(text);
    refreshSearchQuery(s);
    return scoreSearchItem(buildSearchKeys(path), s.searchQuery.view(), s.searchKey.view());
  };
  // key in path: "xmysongmp3" holds "mysong" at 1 -> 199.
  EXPECT_EQ(score("/x/My_Song.mp3", "my song"), 900 + 420 + 340 + 160 + 180 + 199);
  // key in path: "mlofibeats03mp3" holds "lofibeats" at 1 -> 199.
  EXPECT_EQ(score("/m/lofi beats 03.mp3", "Lo-Fi Beats"), 220 + 240 + 180 + 340 + 420 + 199);
  // A name-contains match at byte 200 earns 240.
  std::string longName = "/" + std::string(200, 'z') + "needle.mp3";
  PlayerState s = stateWith({longName});
  EXPECT_EQ(scoreSearchItem(buildSearchKeys(longName), "needle", "needle"),
            (360 - 120) + (340 - 120) + (200 - 120) + 80 + 180);
  // A repeated word scores each time it occurs, in the name or in the path.
  EXPECT_EQ(score("/x/My_Song.mp3", "song song"), 80 + 80 + 180);
  EXPECT_EQ(score("/x/My_Song.mp3", "x song x"), 35 + 80 + 35);
  EXPECT_EQ(score("/a/b.mp3", "   "), 1);
  EXPECT_EQ(score("/a/b.mp3", "zzz"), 0);
  // A query of punctuation only: no key, no words; only the text terms can score.
  EXPECT_EQ(score("/a/b.mp3", "--"), 0);
  // The hyphenated form adds 80 to a query holding "lo" and "fi".
  // key in name at 1 -> 339, key in path ("mxlofimp3") at 2 -> 198.
  EXPECT_EQ(score("/m/x lo-fi.mp3", "lo fi"), 80 + 160 + 180 + 220 + 339 + 198);
}

TEST(LibrarySearch, EmptyQueryListsEverythingInOrder) {
  PlayerState s = stateWith({"/a/1.mp3", "/a/2.mp3", "/a/3.mp3"});
  auto hits = search(s, " \t ");
  ASSERT_EQ(hits.size(), 3u);
  for (std::uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hits[i].item, i);
    EXPECT_EQ(hits[i].score, 1);
  }
}

TEST(LibrarySearch, HitsDescendAndTiesKeepLibraryOrder) {
  PlayerState s = stateWith({"/x/other song.mp3", "/x/song.mp3", "/x/a song b.mp3", "/x/song.ogg"});
  auto hits = search(s, "song");
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].item, 1u);
  EXPECT_EQ(hits[1].item, 3u);
  EXPECT_EQ(hits[0].score, hits[1].score);
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
}

TEST(LibrarySearch, NearDuplicates) {
  struct Case {
    std::vector<double> durations;
    std::size_t hits;
  };
  const Case cases[] = {{{181.0, 182.5}, 1}, {{181.0, 183.5}, 2}, {{181.0, 0}, 2}, {{0, 0}, 2}};
  for (const Case& c : cases) {
    PlayerState s = stateWith({"/a/Song.mp3", "/b/song.flac"}, c.durations);
    auto hits = search(s, "");
    ASSERT_EQ(hits.size(), c.hits);
    EXPECT_EQ(hits[0].item, 0u);
  }
  // The rule looks at every hit listed, also one inserted with another score.
  PlayerState s = stateWith({"/a/Song.mp3", "/b/x.mp3", "/c/SONG.mp3"}, {100, 0, 101});
  insertSearchHit(s, {0, 50});
  insertSearchHit(s, {1, 70});
  insertSearchHit(s, {2, 900});
  ASSERT_EQ(s.searchHits.size(), 2u);
  EXPECT_EQ(s.searchHits[0].item, 1u);
}

// The first step examines one batch, later steps go on from there; every item examined has its
// keys, and the settled list holds every item.
TEST(LibrarySearch, BatchesPerFrame) {
  std::vector<std::string> paths;
  for (int i = 0; i < 10'000; ++i) paths.push_back("/lib/track" + std::to_string(i) + ".mp3");
  PlayerState s;
  for (auto& p : paths) s.libraryPaths.push_back(p);  // as a load leaves them: no keys
  s.libraryDurations.assign(paths.size(), 0);
  s.libraryRow = 5000;
  refreshSearchQuery(s);
  s.libraryRow = 5000;
  updateSearch(s);
  EXPECT_EQ(s.searchCursor, kSearchBatch);
  EXPECT_EQ(s.librarySearchKeys.size(), kSearchBatch);
  EXPECT_EQ(s.searchHits.size(), kSearchBatch);
  while (s.searchDirty) {
    const std::uint64_t before = s.searchCursor;
    updateSearch(s);
    EXPECT_TRUE(s.searchCursor > before || !s.searchDirty);
    EXPECT_GE(s.librarySearchKeys.size(), s.searchCursor);
  }
  ASSERT_EQ(s.searchHits.size(), 10'000u);
  for (std::uint64_t i = 0; i < 10'000; ++i) ASSERT_EQ(s.searchHits[i].item, i);
  EXPECT_EQ(s.libraryRow, 5000u);
  search(s, "track9999");
  EXPECT_EQ(s.searchHits.front().item, 9999u);
  EXPECT_EQ(s.libraryRow, 0u);
}

// A library whose hits spread over many scores: artists and albums in folders, numbered tracks,
// mixed extensions, case-variant names with and without close durations (the near-duplicate
// rule), lo-fi spellings, matches past byte 120 and non-ASCII bytes. Keys are left unbuilt, as a
// load leaves them, so the first search also catches them up.
PlayerState spreadLibrary() {
  const char* artists[] = {
      "Aurora Lane",
      "the Night Drive",
      "DJ Lo-Fi",
      "Mira_Song",
      "Track Stars",
      "Zeta",
      "\xc3\x9cn\xc3\xaf"  // NOLINT(bugprone-suspicious-missing-comma): one name
      "code Band",
      "lofi girl"};
  const char* albums[] = {"Live 2019",   "Greatest Hits", "B-Sides",
                          "Lo Fi Beats", "Disc 1",        "Demos"};
  const char* exts[] = {".mp3", ".flac", ".MP3", ".mkv", ".ogg", ".opus", ".m4a", ".webm", ""};
  const char* words[] = {"night", "drive", "rain", "piano", "song", "intro", "beats", "track"};
  PlayerState s;
  for (std::uint32_t i = 0; i < 15'000; ++i) {
    std::string folder = strCat("/music/", artists[i % 8], "/", albums[(i / 8) % 6], "/");
    std::string name;
    double duration = 0;
    switch (i % 7) {
      case 0: name = strCat("Track ", i % 97, " - ", words[(i / 7) % 8]); break;
      case 1: name = strCat(i % 211, " ", words[(i / 3) % 8], " ", words[i % 8]); break;
      case 2: name = strCat(words[(i / 11) % 8], "_", i); break;
      case 3:  // the same few names again and again, in other folders
        name = (i / 7) % 3 == 0 ? "Intro" : (i / 7) % 3 == 1 ? "INTRO" : "intro";
        duration = (i / 21) % 9 == 0 ? 0 : 60 + ((i / 21) % 40) * 1.5;
        folder += strCat(i, "/");
        break;
      case 4: name = strCat(std::string(120 + i % 40, 'x'), " track ", i % 13); break;
      case 5: name = strCat("lofi ", i % 50, " Lo-Fi ", words[i % 8]); break;
      default: name = strCat("Mix ", i); break;
    }
    s.libraryPaths.push_back(folder + name + exts[i % 9]);
    s.libraryDurations.push_back(duration);
  }
  return s;
}

// FNV-1a over the hits' items and scores, in order.
std::uint64_t fingerprint(const std::vector<SearchHit>& hits) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint64_t v) {
    for (int b = 0; b < 8; ++b) {
      h ^= (v >> (8 * b)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  for (const SearchHit& hit : hits) {
    mix(hit.item);
    mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(hit.score)));
  }
  return h;
}

// The settled lists of this search, pinned as the search has always produced them: the order,
// the scores, ties in library order and the near-duplicates dropped, also when the query
// replaces a search still running.
TEST(LibrarySearch, SettledListsStayTheSame) {
  struct Case {
    const char* text;
    std::size_t hits;
    std::uint64_t fingerprint;
    std::uint64_t first;  // the item of the first row
  };
  const Case cases[] = {
      {"", 13115, 0x13a5c69e51f346f0ull, 0},
      {"t", 11291, 0xa554d89a3ef73c40ull, 28},
      {"track", 6361, 0xb9f344773946b50cull, 28},
      {"Track 42", 6530, 0x5e4c4714f0b93198ull, 8869},
      {"intro", 1597, 0x22e56def663ed769ull, 381},
      {"lofi", 6267, 0xa24523b8bd0e9faaull, 47},
      {"Lo-Fi Beats", 6831, 0x1d6d9bd7cb2d7accull, 558},
      {"lo fi", 6267, 0x872ce77f810ab7afull, 47},
      {"night drive", 3544, 0xf8bc77c42bdd1091ull, 1},
      {"mp3", 2872, 0x355fd40b3b706573ull, 909},
      {" Disc  1 ", 8023, 0x51545f98c0c95ceeull, 181},
      {"x", 4285, 0x19b99a2e8f433218ull, 277},
      {"/", 13115, 0x868ba102b87f041aull, 0},
      {"\xc3\xaf", 1652, 0x85b829bbc3a4f19bull, 6},  // non-ASCII only: no key
      {"zzz", 0, 0x14650fb0739d0383ull, 0},
  };
  PlayerState s = spreadLibrary();
  for (const Case& c : cases) {
    s.searchText.assign("t");  // a broad search, cut short halfway by typing on
    refreshSearchQuery(s);
    while (s.searchCursor < s.libraryPaths.size() / 2) updateSearch(s);
    s.searchText.assign(c.text);
    refreshSearchQuery(s);
    while (s.searchDirty) updateSearch(s);
    const auto& hits = s.searchHits;
    EXPECT_EQ(hits.size(), c.hits) << '"' << c.text << '"';
    EXPECT_EQ(fingerprint(hits), c.fingerprint) << '"' << c.text << '"';
    EXPECT_EQ(hits.empty() ? 0 : hits.front().item, c.first) << '"' << c.text << '"';
  }
}

// While a search runs the table holds the best hits found so far (at most
// kSearchRowsWhileRunning), in the order the settled list gives them.
TEST(LibrarySearch, RowsWhileRunningAreTheBestFoundSoFar) {
  PlayerState s = spreadLibrary();
  const std::vector<SearchHit> settled = search(s, "t");
  ASSERT_GT(settled.size(), 2 * kSearchRowsWhileRunning);
  s.searchText.assign("t");
  refreshSearchQuery(s);
  updateSearch(s);
  while (s.searchDirty) {
    std::vector<SearchHit> best;
    for (const SearchHit& h : settled)
      if (h.item < s.searchCursor && best.size() < kSearchRowsWhileRunning) best.push_back(h);
    ASSERT_EQ(fingerprint(s.searchHits), fingerprint(best)) << "after item " << s.searchCursor;
    updateSearch(s);
  }
  EXPECT_EQ(fingerprint(s.searchHits), fingerprint(settled));
}

// A hit inserted while a search runs (as the semantic search could) keeps its place: the search
// goes on and the hits it finds later come after it among equal scores.
TEST(LibrarySearch, HitInsertedWhileRunningKeepsItsPlace) {
  PlayerState s;
  for (int i = 0; i < 10'000; ++i) appendLibraryItem(s, "/lib/" + std::to_string(i) + ".mp3");
  refreshSearchQuery(s);
  updateSearch(s);
  ASSERT_TRUE(s.searchDirty);
  insertSearchHit(s, {9999, 5});
  insertSearchHit(s, {0, 1});
  while (s.searchDirty) updateSearch(s);
  ASSERT_EQ(s.searchHits.size(), 10'002u);
  EXPECT_EQ(s.searchHits[0].item, 9999u);
  // Items 0 to 4095 were listed before the insertion, 0 again right after them.
  EXPECT_EQ(s.searchHits[4096].item, 4095u);
  EXPECT_EQ(s.searchHits[4097].item, 0u);
  for (std::uint64_t i = 4096; i < 10'000; ++i) ASSERT_EQ(s.searchHits[i + 2].item, i);
}

TEST(LibrarySearch, SelectionReturnsToTheFirstRowWhenHitsShrink) {
  PlayerState s = stateWith({"/a/x.mp3", "/a/y.mp3", "/a/z.mp3"});
  search(s, "");
  s.searchText.assign("y");
  refreshSearchQuery(s);
  s.libraryRow = 2;
  s.libraryScroll = 2;
  while (s.searchDirty) updateSearch(s);
  EXPECT_EQ(s.libraryRow, 0u);
  EXPECT_EQ(s.libraryScroll, 0u);
}

}  // namespace
}  // namespace orrindal
