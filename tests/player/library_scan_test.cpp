// Library scans over generated folder trees, index roots, playlists, the Player tab's scans and
// the reindex mode through the binary.
#include "player/library_scan.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/fs.h"
#include "platform/log.h"
#include "player/state_file.h"
#include "tests/player/player_home.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;
using test::TempDir;

using Home = test::PlayerHome;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}
std::vector<std::string> sortedLibrary(const PathList& list) {
  return sorted(std::vector<std::string>(list.begin(), list.end()));
}

// root/: a.MP3, b.mkv, c.txt, .hidden.mp3, .cache/d.mp3, sub/deep/e.flac, link.mp3 -> a.MP3,
// linkdir -> a folder outside holding f.mp3.
std::string makeTree(const TempDir& d) {
  d.write("root/a.MP3", "x");
  d.write("root/b.mkv", "x");
  d.write("root/c.txt", "x");
  d.write("root/.hidden.mp3", "x");
  d.write("root/.cache/d.mp3", "x");
  d.write("root/sub/deep/e.flac", "x");
  d.write("outside/f.mp3", "x");
  ::symlink(d.file("root/a.MP3").c_str(), d.file("root/link.mp3").c_str());
  ::symlink(d.file("outside").c_str(), d.file("root/linkdir").c_str());
  return d.file("root");
}

TEST(LibraryScan, WalksTheTreeOnce) {
  TempDir d;
  std::string root = makeTree(d);
  PlayerState s;
  auto n = scanLibraryRoot(s, root);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(sortedLibrary(s.libraryPaths),
            sorted({d.file("root/a.MP3"), d.file("root/b.mkv"), d.file("root/sub/deep/e.flac")}));
  EXPECT_EQ(s.libraryDurations.size(), 3u);
  EXPECT_EQ(s.librarySearchKeys.size(), 3u);
  EXPECT_EQ(scanLibraryRoot(s, root).value(), 0u);
  // The same folder through a link is the same files.
  ::symlink(root.c_str(), d.file("alias").c_str());
  EXPECT_EQ(scanLibraryRoot(s, d.file("alias")).value(), 0u);
  EXPECT_EQ(scanLibraryRoot(s, d.file("missing")).value(), 0u);

  // A library that holds the tree's files in another order, beside others, and loses one: each
  // rescan adds exactly the files it lacks, once.
  PlayerState mixed;
  appendLibraryItem(mixed, "/elsewhere/z.mp3");
  appendLibraryItem(mixed, d.file("root/sub/deep/e.flac"));
  appendLibraryItem(mixed, d.file("root/b.mkv"));
  EXPECT_EQ(scanLibraryRoot(mixed, root).value(), 1u);
  removeLibraryItem(mixed, libraryPosition(mixed, d.file("root/b.mkv")).value());
  EXPECT_EQ(scanLibraryRoot(mixed, root).value(), 1u);
  EXPECT_EQ(scanLibraryRoot(mixed, root).value(), 0u);
  EXPECT_EQ(sortedLibrary(mixed.libraryPaths),
            sorted({"/elsewhere/z.mp3", d.file("root/a.MP3"), d.file("root/b.mkv"),
                    d.file("root/sub/deep/e.flac")}));

  PlayerState audioOnly;
  audioOnly.includeVideo = false;
  ASSERT_TRUE(scanLibraryRoot(audioOnly, root + "/"));
  EXPECT_EQ(sortedLibrary(audioOnly.libraryPaths),
            sorted({d.file("root/a.MP3"), d.file("root/sub/deep/e.flac")}));
}

// A line feed anywhere, or a carriage return ending a folder's name, cannot stand on a line of
// the state file: such paths are skipped with a warning. A carriage return anywhere else is kept.
TEST(LibraryScan, LineFeedsAreSkippedCarriageReturnsInsideAPathKept) {
  TempDir d;
  struct Case {
    std::string file;  // below the root
    bool kept;
  };
  const std::vector<Case> cases{
      {"ok.mp3", true},         {"mid\rname.mp3", true},  {"\rfirst.flac", true},
      {"Album\r/a.mp3", true},  // the folder's carriage return is inside the file's path
      {"x\r\r/y\rz.ogg", true}, {"in\rside/c.wav", true}, {"bad\nname.mp3", false},
      {"Dir\n/b.mp3", false},   {"crlf\r\n.mp3", false},
  };
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    d.write("root/" + c.file, "x");
    if (c.kept) kept.push_back(d.file("root/" + c.file));
  }
  PlayerState s;
  test::StderrCapture err;
  EXPECT_EQ(scanLibraryRoot(s, d.file("root")).value(), kept.size());
  EXPECT_EQ(sortedLibrary(s.libraryPaths), sorted(kept));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    PlayerState one;
    EXPECT_EQ(addLibraryItem(one, d.file("root/" + c.file)).has_value(), c.kept);
    Playlist p;
    EXPECT_EQ(playlistAddUnique(p, d.file("root/" + c.file)), c.kept);
  }
  // A root is a line of its own: one whose name ends with a carriage return is refused.
  LibraryIndex index;
  EXPECT_TRUE(addIndexRoot(index, d.file("root/in\rside")));
  EXPECT_FALSE(addIndexRoot(index, d.file("root/Album\r")));
  EXPECT_FALSE(addIndexRoot(index, d.file("root/x\r\r")));
  EXPECT_EQ(index.roots, std::vector<std::string>{d.file("root/in\rside")});
  std::string text = err.text();
  for (const char* skipped : {"bad\nname.mp3", "Dir\n/b.mp3", "crlf\r\n.mp3", "Album\r", "x\r\r"})
    EXPECT_TRUE(test::contains(text, "warning: player: skipping a path with a line break: " +
                                         singleLine(d.file(std::string("root/") + skipped))))
        << text;
  EXPECT_FALSE(test::contains(text, "mid")) << text;
  EXPECT_FALSE(test::contains(text, "side")) << text;
}

// Runs `body` in a child process as the unprivileged user "nobody" and returns its exit code (99
// when it did not exit by itself within kStartSeconds, or was killed).
int runAsNobody(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(90);
    _exit(body());
  }
  const auto status = test::reapChild(pid, test::kStartSeconds);
  EXPECT_TRUE(status) << "the run as nobody did not end within " << test::kStartSeconds << " s";
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : 99;
}

TEST(LibraryScan, UnreadableSubfolderEndsTheScan) {
  TempDir d;
  ::chmod(d.path().c_str(), 0755);
  d.write("root/a.mp3", "x");
  d.write("root/b.mp3", "x");
  d.write("root/deny/c.mp3", "x");
  ::chmod(d.file("root/deny").c_str(), 0700);  // root's own: "nobody" cannot list it
  // Media files listed before the denied folder are the ones that must stay.
  std::vector<std::string> before;
  {
    auto dir = DirHandle::open(d.file("root"));
    ASSERT_TRUE(dir);
    while (const dirent* e = dir->next()) {
      std::string name = e->d_name;
      if (name == "deny") break;
      if (name.ends_with(".mp3")) before.push_back(d.file("root/" + name));
    }
  }
  int code = runAsNobody([&] {
    PlayerState s;
    auto r = scanLibraryRoot(s, d.file("root"));
    if (r) return 1;
    if (r.error() != Error::AccessDenied) return 2;
    return sortedLibrary(s.libraryPaths) == sorted(before) ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
}

TEST(LibraryScan, IndexRootsAndPlaylists) {
  TempDir d;
  d.write("music/a.mp3", "x");
  d.write("music/notes.txt", "x");
  ::symlink(d.file("music").c_str(), d.file("alias").c_str());
  LibraryIndex index;
  EXPECT_TRUE(addIndexRoot(index, d.file("music")));
  EXPECT_FALSE(addIndexRoot(index, d.file("alias")));  // same folder once resolved
  EXPECT_FALSE(addIndexRoot(index, d.file("music/a.mp3")));
  EXPECT_FALSE(addIndexRoot(index, d.file("missing")));
  EXPECT_EQ(index.roots, std::vector<std::string>{d.file("music")});

  Playlist p{"Queue", {"/first.mp3"}};
  EXPECT_TRUE(playlistAddUnique(p, "  " + d.file("alias/a.mp3") + "\n"));
  EXPECT_FALSE(playlistAddUnique(p, d.file("music/a.mp3")));
  EXPECT_FALSE(playlistAddUnique(p, d.file("music/notes.txt")));
  EXPECT_FALSE(playlistAddUnique(p, d.file("music/missing.mp3")));
  EXPECT_EQ(p.items, (std::vector<std::string>{"/first.mp3", d.file("music/a.mp3")}));

  PlayerState s;
  EXPECT_EQ(addLibraryItem(s, d.file("alias/a.mp3")), 0u);
  EXPECT_EQ(addLibraryItem(s, d.file("music/a.mp3")), 0u);
  EXPECT_EQ(s.libraryPaths, std::vector<std::string>{d.file("music/a.mp3")});
}

TEST(LibraryScan, ScanCurrentIndexStatusesAndQueue) {
  Home h;
  std::string root = makeTree(h.dir);
  PlayerState s;
  ASSERT_TRUE(loadPlayerState(s));
  ASSERT_TRUE(scanCurrentIndex(s, false));
  EXPECT_EQ(s.statusText.view(), "add a folder to this index first");
  EXPECT_FALSE(test::fileExists(h.stateFile()));

  ASSERT_TRUE(addRootToCurrentIndex(s, root));
  // A library item whose file is gone is not put in the queue.
  s.libraryPaths.push_back(h.dir.file("gone.mp3"));
  s.libraryDurations.push_back(0);
  ASSERT_TRUE(scanCurrentIndex(s, true));
  EXPECT_EQ(s.statusText.view(), "indexed 3 new items in Local Media");
  EXPECT_TRUE(s.lastScanNs > 0);
  std::vector<std::string> expected(s.libraryPaths.begin() + 1, s.libraryPaths.end());
  EXPECT_EQ(s.playlists[0].items, expected);
  EXPECT_TRUE(test::contains(test::readFile(h.stateFile()), "[I]Local Media\n" + root + "\n[/I]"));

  s.playlists[0].items = {"/only.mp3"};
  ASSERT_TRUE(scanCurrentIndex(s, true));
  EXPECT_EQ(s.statusText.view(), "scanned Local Media; no new tracks");
  EXPECT_EQ(s.playlists[0].items, std::vector<std::string>{"/only.mp3"});

  h.dir.write("extra/new.ogg", "x");
  ASSERT_TRUE(scanFolderIntoLibrary(s, h.dir.file("extra")));
  EXPECT_EQ(s.statusText.view(), "indexed 1 items from " + h.dir.file("extra"));
  ASSERT_TRUE(scanFolderIntoLibrary(s, h.dir.file("extra")));
  EXPECT_EQ(s.statusText.view(), "scanned " + h.dir.file("extra") + "; no new media");
}

TEST(LibraryScan, ReindexThroughTheBinary) {
  TempDir home;
  home.write("media/one.mp3", "x");
  home.write("media/two.webm", "x");
  home.write("deleted/x", "");
  std::string deleted = home.file("deleted");
  home.write(".orrindal/player_playlist.m3u",
             "#orrindal-player-v2\n#include_video:0\n[I]Local Media\n" + home.file("media") + "\n" +
                 deleted + "\n[/I]\n[L]\n/old/gone.mp3\n[/L]\n");
  std::filesystem::remove_all(deleted);
  auto run = test::runBinary({"--player-reindex"}, {{"HOME", home.path()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(test::contains(run.err, "info: player: restored selection index=0\n"));
  EXPECT_TRUE(test::contains(run.err, "info: player reindex: 3 items (2 added)\n")) << run.err;
  std::string file = test::readFile(home.file(".orrindal/player_playlist.m3u"));
  EXPECT_FALSE(test::contains(file, deleted));
  EXPECT_TRUE(test::contains(file, "#include_video:1\n"));
  EXPECT_TRUE(test::contains(file, "/old/gone.mp3\n"));
  EXPECT_TRUE(test::contains(file, home.file("media/two.webm") + "\n"));

  // A state file that cannot be read ends the mode with its error and is left alone.
  std::filesystem::remove(home.file(".orrindal/player_playlist.m3u"));
  home.write(".orrindal/player_playlist.m3u/inner", "");
  auto bad = test::runBinary({"--player-reindex"}, {{"HOME", home.path()}});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(test::contains(bad.err, "error: IsDir\n")) << bad.err;
  EXPECT_TRUE(test::fileExists(home.file(".orrindal/player_playlist.m3u/inner")));
}

// The media files below `dir` in the order a depth-first walk meets them: folders entered where
// they are listed, only regular files, nothing hidden, audio and video only.
void listWalkOrder(const std::string& dir, bool hidden, std::vector<std::string>& out) {
  auto d = DirHandle::open(dir);
  if (!d) return;
  while (const dirent* e = d->next()) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    bool dot = name.front() == '.';
    if (S_ISDIR(st.st_mode))
      listWalkOrder(path, hidden || dot, out);
    else if (S_ISREG(st.st_mode) && !hidden && !dot && isMediaPath(name))
      out.push_back(path);
  }
}

std::string lines(const std::vector<std::string>& paths) {
  std::string s;
  for (const std::string& p : paths) s += p + "\n";
  return s;
}

// The file with its scan time blanked (it differs on every run).
std::string withoutScanTime(std::string file) {
  auto at = file.find("#last_scan_ns:");
  if (at == std::string::npos) return file;
  auto end = file.find('\n', at);
  return file.replace(at, end - at, "#last_scan_ns:T");
}

// Reindex rewrites the file exactly as the load read it plus what the walk found, whatever the
// file held: non-canonical and missing library paths, repeats, roots reached twice, durations,
// playlists, carriage returns. A second run adds nothing and writes the same file.
TEST(LibraryScan, ReindexRewritesTheFileExactly) {
  TempDir home;
  home.write("media/a.MP3", "x");
  home.write("media/b.mkv", "x");
  home.write("media/c.txt", "x");
  home.write("media/.hidden.mp3", "x");
  home.write("media/.cache/d.mp3", "x");
  home.write("media/sub/deep/e.flac", "x");
  home.write("media/sub/f g.opus", "x");
  home.write("media/sub/track 07 - intro.M4A", "x");
  home.write("outside/h.mp3", "x");
  home.write("media2/i.wav", "x");
  home.write("media2/j.webm", "x");
  home.write("deleted/x", "");
  const std::string media = std::filesystem::canonical(home.file("media"));
  const std::string media2 = std::filesystem::canonical(home.file("media2"));
  const std::string alias = home.file("alias");
  ::symlink(media.c_str(), alias.c_str());
  ::symlink((media + "/a.MP3").c_str(), (media + "/link.mp3").c_str());
  ::symlink(home.file("outside").c_str(), (media + "/linkdir").c_str());
  const std::string deleted = home.file("deleted");
  const std::string stateFile = home.file(".orrindal/player_playlist.m3u");
  home.write(".orrindal/player_playlist.m3u",
             "#orrindal-player-v2\n#selected:1\n#selected_index:1\n#current_source:library\n"
             "#current_index:2\n#current_playlist:0\n#shuffle:1\n#last_scan_ns:5\n"
             "#include_audio:0\n#include_video:0\n#include_markdown:1\n"
             "[I]Local Media\n" +
                 alias + "\n" + media + "\n" + deleted +
                 "\n[/I]\n"
                 "[I]Second\n" +
                 media + "/sub\n" + media2 +
                 "\n[/I]\n[I]Empty\n[/I]\n"
                 "[L]\n/old/gone.mp3\n  " +
                 alias +
                 "/a.MP3  \r\nnotes.txt\n/old/gone.mp3\n[/L]\n"
                 "[M]\n12.5\t/old/gone.mp3\n0\t" +
                 alias +
                 "/a.MP3\n[/M]\n"
                 "[P]Queue\n/old/gone.mp3\n/old/gone.mp3\nnot media\n[/P]\n"
                 "[P]Mix\n" +
                 media + "/b.mkv\n[/P]\n");
  std::filesystem::remove_all(deleted);
  std::vector<std::string> found;
  listWalkOrder(media, false, found);
  listWalkOrder(media2, false, found);
  ASSERT_EQ(found.size(), 7u);
  const std::string expected =
      "#orrindal-player-v2\n#selected:0\n#selected_index:1\n#current_source:library\n"
      "#current_index:1\n#current_playlist:0\n#shuffle:1\n#last_scan_ns:T\n"
      "#include_audio:1\n#include_video:1\n#include_markdown:1\n"
      "[I]Local Media\n" +
      media + "\n[/I]\n[I]Second\n" + media + "/sub\n" + media2 +
      "\n[/I]\n[I]Empty\n[/I]\n"
      "[L]\n/old/gone.mp3\n" +
      alias + "/a.MP3\n" + lines(found) +
      "[/L]\n"
      "[M]\n12.500\t/old/gone.mp3\n[/M]\n"
      "[P]Queue\n/old/gone.mp3\nnot media\n[/P]\n[P]Mix\n" +
      media + "/b.mkv\n[/P]\n";

  auto first = test::runBinary({"--player-reindex"}, {{"HOME", home.path()}});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(test::hasLine(first.err, "info: player: restored selection index=1"));
  EXPECT_TRUE(test::hasLine(first.err, "info: player reindex: 9 items (7 added)")) << first.err;
  const std::string written = test::readFile(stateFile);
  EXPECT_EQ(withoutScanTime(written), expected);
  EXPECT_NE(withoutScanTime(written), written);

  auto second = test::runBinary({"--player-reindex"}, {{"HOME", home.path()}});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(test::hasLine(second.err, "info: player reindex: 9 items (0 added)")) << second.err;
  EXPECT_EQ(withoutScanTime(test::readFile(stateFile)), expected);

  // Starting from an index alone, the library is the walk in its order.
  home.write(".orrindal/player_playlist.m3u",
             "#orrindal-player-v2\n[I]Local Media\n" + media + "\n[/I]\n");
  auto fresh = test::runBinary({"--player-reindex"}, {{"HOME", home.path()}});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
  EXPECT_TRUE(test::hasLine(fresh.err, "info: player reindex: 5 items (5 added)")) << fresh.err;
  found.resize(5);
  EXPECT_EQ(withoutScanTime(test::readFile(stateFile)),
            "#orrindal-player-v2\n#selected:0\n#selected_index:0\n#current_source:library\n"
            "#current_index:0\n#current_playlist:0\n#shuffle:0\n#last_scan_ns:T\n"
            "#include_audio:1\n#include_video:1\n#include_markdown:0\n"
            "[I]Local Media\n" +
                media + "\n[/I]\n[L]\n" + lines(found) + "[/L]\n[M]\n[/M]\n[P]Queue\n[/P]\n");
}

// A folder named by many index blocks (a damaged or hand-edited file) is resolved and walked
// once: each warning is said once, and the blocks are written back as they were (less the root
// that no load keeps).
TEST(LibraryScan, ReindexWalksAFolderNamedByManyBlocksOnce) {
  Home h;
  h.dir.write("media/a.mp3", "x");
  h.dir.write("media/bad\nname.mp3", "x");
  h.dir.write("odd\nfolder/x.txt", "x");
  const std::string media = std::filesystem::canonical(h.dir.file("media"));
  const std::string odd = std::filesystem::canonical(h.dir.file("odd\nfolder"));
  ::symlink(odd.c_str(), h.dir.file("odd-link").c_str());
  std::string written, kept;
  for (int i = 0; i < 500; ++i) {
    const std::string name = "[I]Copy " + std::to_string(i % 3) + "\n";
    written += name + media + "\n" + h.dir.file("odd-link") + "\n[/I]\n";
    kept += name + media + "\n[/I]\n";
  }
  h.writeState("#orrindal-player-v2\n" + written);
  test::StderrCapture err;
  ASSERT_TRUE(runPlayerReindex());
  const std::string text = err.text();
  for (const std::string& path : {media + "/bad\nname.mp3", odd}) {
    const std::string warning =
        "warning: player: skipping a path with a line break: " + singleLine(path) + "\n";
    const auto first = text.find(warning);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
  }
  EXPECT_TRUE(test::hasLine(text, "info: player reindex: 1 items (1 added)")) << text;
  const std::string file = test::readFile(h.stateFile());
  const auto from = file.find("[I]"), to = file.find("[L]\n");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(file.substr(from, to - from), kept);
}

}  // namespace
}  // namespace orrindal
