// The local library search: keys, scores as tables, hit order, near-duplicates and the
// per-frame batches.
#include "player/library_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "platform/log.h"
#include "tests/support/search_steps.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::settleSearch;
using test::stepSearchUntil;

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
  EXPECT_TRUE(settleSearch(s)) << "searching for \"" << text << '"';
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
}

// The lower-cased texts fold the capitals of Latin-1 and Latin Extended-A; the letters-and-digits
// keys reduce those letters to their base letters. Other scripts and stray bytes stay as they are
// in the texts and are left out of the keys.
TEST(LibrarySearch, KeysFoldLatinLetters) {
  struct Case {
    const char* path;
    const char* nameLower;
    const char* nameAlnum;
    const char* pathAlnum;
  };
  const Case cases[] = {
      {"/Mu sic/Lo-Fi Ünï.MP3", "lo-fi ünï", "lofiuni", "musiclofiunimp3"},
      {"/m/Łódź Kaliska/Stacja.flac", "stacja", "stacja", "mlodzkaliskastacjaflac"},
      {"/m/ŁÓDŹ KALISKA", "łódź kaliska", "lodzkaliska", "mlodzkaliska"},
      {"/m/Straße ÆØÅ Œuvre.mp3", "straße æøå œuvre", "strasseaeoaoeuvre", "mstrasseaeoaoeuvremp3"},
      {"/m/ÞÚ ERT JÖRÐIN.ogg", "þú ert jörðin", "thuertjordin", "mthuertjordinogg"},
      {"/m/İstanbul Ÿes Ĳ ŉ ſ.mp3", "istanbul ÿes ĳ ŉ ſ", "istanbulyesijns", "mistanbulyesijnsmp3"},
      {"/m/a×b÷c ª º ²µ.mp3", "a×b÷c ª º ²µ", "abcao", "mabcaomp3"},
      {"/m/Москва Ǆ.mp3", "Москва Ǆ", "", "mmp3"},
      {"/m/x\xC3(\xC5.mp3", "x\xC3(\xC5", "x", "mxmp3"},
  };
  for (const Case& c : cases) {
    const SearchKeys k = buildSearchKeys(c.path);
    EXPECT_EQ(k.nameLower, c.nameLower) << c.path;
    EXPECT_EQ(k.nameAlnum, c.nameAlnum) << c.path;
    EXPECT_EQ(k.pathAlnum, c.pathAlnum) << c.path;
  }
  EXPECT_EQ(buildSearchKeys("/Mu sic/Lo-Fi Ünï.MP3").pathLower, "/mu sic/lo-fi ünï.mp3");
  PlayerState s;
  s.searchText.assign(" \tŁÓDŹ Kaliska ");
  refreshSearchQuery(s);
  EXPECT_EQ(s.searchQuery.view(), "łódź kaliska");
  EXPECT_EQ(s.searchKey.view(), "lodzkaliska");
}

// A name is found typed with its accents, in either case, or without them; an unrelated name
// that shares a plain letter with the query is not.
TEST(LibrarySearch, QueriesWithAndWithoutAccents) {
  PlayerState s = stateWith({"/music/Dodo Blues.mp3", "/music/Łódź Kaliska/Stacja.flac",
                             "/music/Straße.mp3", "/music/Éloïse.mp3", "/music/Þú ert.mp3"});
  struct Case {
    const char* text;
    std::size_t hits;
    std::uint64_t first;
  };
  const Case cases[] = {
      {"łódź", 1, 1},   {"Łódź", 1, 1},    {"ŁÓDŹ kaliska", 1, 1}, {"lodz", 1, 1},
      {"LODZ", 1, 1},   {"strasse", 1, 2}, {"STRASSE", 1, 2},      {"straße", 1, 2},
      {"eloise", 1, 3}, {"ÉLOÏSE", 1, 3},  {"thu ert", 1, 4},      {"ÞÚ", 1, 4},
      {"dodo", 1, 0},
  };
  for (const Case& c : cases) {
    const auto hits = search(s, c.text);
    ASSERT_EQ(hits.size(), c.hits) << c.text;
    EXPECT_EQ(hits[0].item, c.first) << c.text;
  }
  // Typed with its accents the query matches the lower-cased texts as well as the keys.
  EXPECT_GT(search(s, "łódź")[0].score, search(s, "lodz")[0].score);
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
  // The rule ignores ASCII case only: a name that differs in a Latin capital is another name,
  // though the search finds both alike.
  PlayerState latin = stateWith({"/a/Éclair.mp3", "/b/éclair.mp3", "/c/ÉCLAIR.mp3",
                                 "/d/İstanbul.mp3", "/e/istanbul.mp3", "/f/ISTANBUL.mp3"},
                                {100, 100, 100, 100, 100, 100});
  std::vector<std::uint64_t> items;
  for (const SearchHit& h : search(latin, "")) items.push_back(h.item);
  EXPECT_EQ(items, (std::vector<std::uint64_t>{0, 1, 3, 4}));
}

// The first step examines at most one batch, later steps go on from there; every item examined
// has its keys, and the settled list holds every item. Without a search a step builds at most a
// batch of keys. (How far a step gets depends on the clock.)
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
  EXPECT_GT(s.searchCursor, 0u);
  EXPECT_LE(s.searchCursor, kSearchBatch);
  EXPECT_EQ(s.librarySearchKeys.size(), s.searchCursor);
  EXPECT_EQ(s.searchHits.size(), s.searchCursor);
  // Each step goes on (or ends the search) and has built the keys of what it examined.
  std::uint64_t before = s.searchCursor;
  auto stepGoesOn = [&] {
    const bool ok =
        (s.searchCursor > before || !s.searchDirty) && s.librarySearchKeys.size() >= s.searchCursor;
    EXPECT_TRUE(ok) << "a step from item " << before << " to " << s.searchCursor << " with "
                    << s.librarySearchKeys.size() << " keys";
    before = s.searchCursor;
    return ok;
  };
  ASSERT_TRUE(settleSearch(s, stepGoesOn));
  ASSERT_EQ(s.searchHits.size(), 10'000u);
  for (std::uint64_t i = 0; i < 10'000; ++i) ASSERT_EQ(s.searchHits[i].item, i);
  EXPECT_EQ(s.libraryRow, 5000u);
  search(s, "track9999");
  EXPECT_EQ(s.searchHits.front().item, 9999u);
  EXPECT_EQ(s.libraryRow, 0u);
  s.librarySearchKeys.clear();
  std::size_t keys = 0;
  auto allKeys = [&] { return s.librarySearchKeys.size() >= paths.size(); };
  auto stepBuildsABatch = [&] {
    const std::size_t now = s.librarySearchKeys.size();
    const bool ok = now > keys && now <= keys + kSearchBatch;
    EXPECT_TRUE(ok) << "a step from " << keys << " keys to " << now;
    keys = now;
    return ok;
  };
  ASSERT_TRUE(stepSearchUntil(s, "every item has its keys", allKeys, stepBuildsABatch));
  EXPECT_EQ(s.librarySearchKeys[9999].nameLower, "track9999");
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
// replaces a search still running. The fixture's folder "Ünïcode Band" holds an eighth of the
// items, which score by their folded keys; `asciiRows` pins the rows of every other item, which
// are those the search gave before Latin letters were folded (for every ASCII query).
TEST(LibrarySearch, SettledListsStayTheSame) {
  struct Case {
    const char* text;
    std::size_t hits;
    std::uint64_t fingerprint;
    std::uint64_t first;      // the item of the first row
    std::uint64_t asciiRows;  // the fingerprint of the rows whose paths are ASCII
  };
  const Case cases[] = {
      {"", 13115, 0x13a5c69e51f346f0ull, 0, 0x934d03d3b618a7b2ull},
      {"t", 11291, 0xe34c7c7d0b8f4c82ull, 28, 0x50ace111d52b200dull},
      {"track", 6361, 0x59c1b370b0d4185aull, 28, 0x83b220131ee60964ull},
      {"Track 42", 6530, 0xba5b79735c0719a6ull, 8869, 0x8ad27bfcc6c49554ull},
      {"intro", 1597, 0xcf34641b47f58d87ull, 381, 0x379dd4ed8fac7570ull},
      {"lofi", 6267, 0xf5723ad889dcb730ull, 47, 0xc26c80a1f33e5cc3ull},
      {"Lo-Fi Beats", 6831, 0x2a4d108d1b8a67a2ull, 558, 0xfbe67948f9bc094eull},
      {"lo fi", 6267, 0x3f182755deae2455ull, 47, 0x36e80ad76e10f577ull},
      {"night drive", 3544, 0xf8bc77c42bdd1091ull, 1, 0x7bce99b44cf464e9ull},
      {"mp3", 2872, 0x2db20af8d69f7709ull, 909, 0x9c00cd3c0870d4a5ull},
      {" Disc  1 ", 8023, 0xc9b7c005f3c71861ull, 181, 0x7887bf1358087a45ull},
      {"x", 4285, 0xb03fbbf1fffee8d0ull, 277, 0xa2d044e63735415eull},
      {"/", 13115, 0x868ba102b87f041aull, 0, 0xa2685944b9011af0ull},
      // Its key is "i", which every path holds ("music").
      {"\xc3\xaf", 13115, 0x82182cbf1afd80d4ull, 150, 0xff11138b1ba57ecaull},
      {"zzz", 0, 0x14650fb0739d0383ull, 0, 0x14650fb0739d0383ull},
  };
  PlayerState s = spreadLibrary();
  auto asciiRows = [&s] {
    std::vector<SearchHit> rows;
    for (const SearchHit& h : s.searchHits) {
      const std::string_view path = s.libraryPaths[h.item];
      if (std::all_of(path.begin(), path.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        rows.push_back(h);
    }
    return rows;
  };
  auto check = [&](const char* keys) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << '"' << c.text << "\" with keys " << keys);
      s.searchText.assign("t");  // a broad search, cut short halfway by typing on
      refreshSearchQuery(s);
      ASSERT_TRUE(stepSearchUntil(s, "the search is halfway",
                                  [&] { return s.searchCursor >= s.libraryPaths.size() / 2; }));
      s.searchText.assign(c.text);
      refreshSearchQuery(s);
      ASSERT_TRUE(settleSearch(s));
      const auto& hits = s.searchHits;
      EXPECT_EQ(hits.size(), c.hits);
      EXPECT_EQ(fingerprint(hits), c.fingerprint);
      EXPECT_EQ(hits.empty() ? 0 : hits.front().item, c.first);
      EXPECT_EQ(fingerprint(asciiRows()), c.asciiRows);
    }
  };
  check("built by the search's steps");
  ASSERT_EQ(s.librarySearchKeys.size(), s.libraryPaths.size());

  // The same lists while a key worker holds every key back (each item scored from keys made on
  // the spot), and once it has published them all and the state has taken them over.
  std::atomic<bool> release{false};
  setSearchKeyWorkerHold([&] { test::holdUntil(release); });
  s.librarySearchKeys.clear();
  ASSERT_TRUE(startSearchKeyWorker(s));
  check("held back by the worker");
  EXPECT_EQ(searchKeysReady(s), 0u);
  release = true;
  setSearchKeyWorkerHold({});
  ASSERT_TRUE(test::waitFor([&] { return searchKeysReady(s) == s.libraryPaths.size(); },
                            test::kStartSeconds))
      << "the key worker published the keys of " << searchKeysReady(s) << " items of "
      << s.libraryPaths.size();
  updateSearch(s);
  EXPECT_FALSE(s.keyWorker);
  ASSERT_EQ(s.librarySearchKeys.size(), s.libraryPaths.size());
  check("from the worker");
}

// While a search runs the table holds the best hits found so far (at most
// kSearchRowsWhileRunning), in the order the settled list gives them.
TEST(LibrarySearch, RowsWhileRunningAreTheBestFoundSoFar) {
  PlayerState s = spreadLibrary();
  const std::vector<SearchHit> settled = search(s, "t");
  ASSERT_GT(settled.size(), 2 * kSearchRowsWhileRunning);
  s.searchText.assign("t");
  refreshSearchQuery(s);
  auto rowsAreTheBestSoFar = [&] {
    if (!s.searchDirty) return true;
    std::vector<SearchHit> best;
    for (const SearchHit& h : settled)
      if (h.item < s.searchCursor && best.size() < kSearchRowsWhileRunning) best.push_back(h);
    EXPECT_EQ(fingerprint(s.searchHits), fingerprint(best)) << "after item " << s.searchCursor;
    return fingerprint(s.searchHits) == fingerprint(best);
  };
  ASSERT_TRUE(settleSearch(s, rowsAreTheBestSoFar));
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
  const std::uint64_t listed = s.searchCursor;
  ASSERT_GT(listed, 0u);
  insertSearchHit(s, {9999, 5});
  insertSearchHit(s, {0, 1});
  ASSERT_TRUE(settleSearch(s));
  ASSERT_EQ(s.searchHits.size(), 10'002u);
  EXPECT_EQ(s.searchHits[0].item, 9999u);
  // The items the first step examined were listed before the insertion, 0 again right after.
  EXPECT_EQ(s.searchHits[listed].item, listed - 1);
  EXPECT_EQ(s.searchHits[listed + 1].item, 0u);
  for (std::uint64_t i = listed; i < 10'000; ++i) ASSERT_EQ(s.searchHits[i + 2].item, i);
}

TEST(LibrarySearch, SelectionReturnsToTheFirstRowWhenHitsShrink) {
  PlayerState s = stateWith({"/a/x.mp3", "/a/y.mp3", "/a/z.mp3"});
  search(s, "");
  s.searchText.assign("y");
  refreshSearchQuery(s);
  s.libraryRow = 2;
  s.libraryScroll = 2;
  ASSERT_TRUE(settleSearch(s));
  EXPECT_EQ(s.libraryRow, 0u);
  EXPECT_EQ(s.libraryScroll, 0u);
}

}  // namespace
}  // namespace orrindal
