// The Player tab's input step and its queue commands.
#include "player/player_tab_input.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "gfx/raylib.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "player/library_scan.h"
#include "player/library_search.h"
#include "player/playback.h"
#include "player/semantic_search.h"
#include "player/state_file.h"

namespace orrindal {

namespace {

// A canonical absolute path, or the text itself when it does not resolve.
std::string resolvedOrAsIs(std::string_view text) {
  std::string copy(text);
  char buf[PATH_MAX];
  if (::realpath(copy.c_str(), buf) != nullptr) return std::string(buf);
  return copy;
}

std::string_view folderPart(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos) return ".";
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

Playlist* shownPlaylistPtr(PlayerState& s) {
  if (s.playlists.empty()) return nullptr;
  return &s.playlists[shownPlaylistIndex(s)];
}

bool playingShown(const PlayerState& s) {
  return s.sourceIsPlaylist && s.currentPlaylist == shownPlaylistIndex(s);
}

template <std::size_t N>
bool editBox(FixedText<N>& box) {
  bool changed = false;
  for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) {
    if (c < 32 || c > 126 || box.size() >= N) continue;
    char ch = static_cast<char>(c);
    box.append(std::string_view(&ch, 1));
    changed = true;
  }
  if (IsKeyPressed(KEY_BACKSPACE) && !box.empty()) {
    box.popBack();
    changed = true;
  }
  return changed;
}

void drainChars() {
  while (GetCharPressed() != 0) {
  }
}

void enterAddBox(PlayerState& s) {
  std::string_view trimmed = trimBlanks(s.addPathText.view());
  if (trimmed.empty()) {
    setPlayerStatus(s, "type a media file or folder path first");
    return;
  }
  std::string path = resolvedOrAsIs(trimmed);
  if (isDirectory(path)) {
    addRootToCurrentIndex(s, path);
    if (!scanFolderIntoLibrary(s, path)) setPlayerStatus(s, "folder scan failed");
    return;
  }
  const std::size_t before = s.libraryPaths.size();
  auto item = addLibraryItem(s, trimmed);
  Playlist* shown = shownPlaylistPtr(s);
  if (!item || shown == nullptr) {
    setPlayerStatus(s, "file missing, duplicate, or unsupported");
    return;
  }
  const std::string itemPath(s.libraryPaths[*item]);
  const bool grew = s.libraryPaths.size() > before;
  if (playlistAddUnique(*shown, itemPath)) {
    (void)savePlayerState(s);
    refreshSearchQuery(s);
    setPlayerStatus(s, strCat("added ", pathBaseName(itemPath)));
  } else if (!grew) {
    setPlayerStatus(s, "already indexed and already in playlist");
  } else {
    refreshSearchQuery(s);
    (void)savePlayerState(s);
    setScanStatus(s, pathBaseName(itemPath));
  }
}

void enterRenameBox(PlayerState& s) {
  if (s.libraryIndexes.empty()) return;
  std::string_view trimmed = trimBlanks(s.renameText.view());
  if (trimmed.empty()) {
    setPlayerStatus(s, "type an index name first");
    return;
  }
  std::uint64_t i = std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1);
  s.libraryIndexes[i].name = std::string(trimmed);
  (void)savePlayerState(s);
  setPlayerStatus(s, strCat("renamed index to ", s.libraryIndexes[i].name));
}

void runEnterActions(PlayerState& s) {
  if (s.addPathFocused) enterAddBox(s);
  if (s.renameFocused) enterRenameBox(s);
  if (s.searchFocused && s.semanticSearch) runSemanticSearch(s);
}

void runKeyMap(PlayerState& s) {
  if (IsKeyPressed(KEY_SPACE)) togglePause(s);
  if (IsKeyPressed(KEY_N)) advanceTrack(s);
  if (IsKeyPressed(KEY_P)) playPreviousItem(s);
  if (IsKeyPressed(KEY_S)) {
    s.shuffle = !s.shuffle;
    setPlayerStatus(s, s.shuffle ? "shuffle on" : "shuffle off");
  }
  if (IsKeyPressed(KEY_PERIOD) || IsKeyPressed(KEY_EQUAL)) stepSpeed(s);
  if (IsKeyPressed(KEY_SLASH)) focusPlayerBox(s, PlayerBox::search);
  if (IsKeyPressed(KEY_A)) focusPlayerBox(s, PlayerBox::addPath);
  if (IsKeyPressed(KEY_K)) focusPlayerBox(s, PlayerBox::playlistName);
  if (IsKeyPressed(KEY_R) && !scanCurrentIndex(s, false)) setPlayerStatus(s, "indexing failed");
  if (IsKeyPressed(KEY_W) && !savePlayerState(s)) setPlayerStatus(s, "playlist save failed");
  if (IsKeyPressed(KEY_INSERT)) addSelectionToPlaylist(s);
  if (IsKeyPressed(KEY_X) || IsKeyPressed(KEY_DELETE)) removeFromPlaylist(s);
  if (IsKeyPressed(KEY_U)) moveQueueRow(s, s.playlistRow, -1);
  if (IsKeyPressed(KEY_J)) moveQueueRow(s, s.playlistRow, +1);
  if (IsKeyPressed(KEY_F)) toggleVideoFullscreen(s);
  if (IsKeyPressed(KEY_L)) {
    s.searchText.assign("lofi");
    refreshSearchQuery(s);
    setPlayerStatus(s, "filter: lofi");
  }
  if (IsKeyPressed(KEY_E)) {
    s.semanticSearch = !s.semanticSearch;
    setPlayerStatus(s, s.semanticSearch ? "AI search on" : "AI search off");
  }
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r";
  std::size_t a = text.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  std::size_t b = text.find_last_not_of(blanks);
  return text.substr(a, b - a + 1);
}

std::uint64_t shownPlaylistIndex(const PlayerState& s) {
  if (s.playlists.empty()) return 0;
  return std::min<std::uint64_t>(s.shownPlaylist, s.playlists.size() - 1);
}

void focusPlayerBox(PlayerState& s, PlayerBox box) {
  s.searchFocused = box == PlayerBox::search;
  s.addPathFocused = box == PlayerBox::addPath;
  s.playlistNameFocused = box == PlayerBox::playlistName;
  s.renameFocused = box == PlayerBox::rename;
}

PlayerBox focusedPlayerBox(const PlayerState& s) {
  if (s.searchFocused) return PlayerBox::search;
  if (s.addPathFocused) return PlayerBox::addPath;
  if (s.playlistNameFocused) return PlayerBox::playlistName;
  if (s.renameFocused) return PlayerBox::rename;
  return PlayerBox::none;
}

void playerTabInputStep(PlayerState& s) {
  handleDroppedFiles(s);
  const PlayerBox box = focusedPlayerBox(s);
  if (box == PlayerBox::none) {
    drainChars();
    runKeyMap(s);
  } else {
    switch (box) {
      case PlayerBox::search:
        if (editBox(s.searchText)) refreshSearchQuery(s);
        break;
      case PlayerBox::addPath: editBox(s.addPathText); break;
      case PlayerBox::playlistName: editBox(s.playlistNameText); break;
      case PlayerBox::rename: editBox(s.renameText); break;
      case PlayerBox::none: break;
    }
    if (IsKeyPressed(KEY_TAB)) {
      static constexpr PlayerBox next[] = {PlayerBox::none, PlayerBox::addPath,
                                           PlayerBox::playlistName, PlayerBox::rename,
                                           PlayerBox::search};
      focusPlayerBox(s, next[static_cast<int>(focusedPlayerBox(s))]);
    }
    if (IsKeyPressed(KEY_ESCAPE)) focusPlayerBox(s, PlayerBox::none);
    if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER)) {
      runEnterActions(s);
      focusPlayerBox(s, PlayerBox::none);
    }
    if (s.searchFocused && IsKeyPressed(KEY_DELETE)) {
      s.searchText.clear();
      refreshSearchQuery(s);
    }
  }
  updateSearch(s);
  pollPlayer(s);
  ++s.framesSinceLaunch;
  if (s.statusFrames > 0) --s.statusFrames;
}

void handleDroppedFiles(PlayerState& s) {
  if (!IsFileDropped()) return;
  FilePathList list = LoadDroppedFiles();
  std::vector<std::string> paths;
  for (unsigned i = 0; i < list.count; ++i) paths.emplace_back(list.paths[i]);
  addDroppedPaths(s, paths);
  UnloadDroppedFiles(list);
}

void addDroppedPaths(PlayerState& s, const std::vector<std::string>& paths) {
  std::uint64_t files = 0, folders = 0;
  std::optional<std::uint64_t> toPlay;
  for (const std::string& dropped : paths) {
    // The state file keeps one path per line, so such a path could never be kept.
    if (pathHasLineBreak(dropped)) {
      logWarn("player: dropped path with a line break skipped");
      continue;
    }
    std::string path = resolvedOrAsIs(dropped);
    if (isDirectory(path)) {
      addRootToCurrentIndex(s, path);
      const std::size_t before = s.libraryPaths.size();
      (void)scanLibraryRoot(s, path);
      if (s.libraryPaths.size() > before) {
        ++folders;
        if (!toPlay) toPlay = before;
      }
    } else if (isVideoPath(path) || isAudioPath(path)) {
      addRootToCurrentIndex(s, folderPart(path));
      auto item = addLibraryItem(s, path);
      if (!item) continue;
      if (Playlist* shown = shownPlaylistPtr(s)) (void)playlistAddUnique(*shown, s.libraryPaths[*item]);
      ++files;
      toPlay = *item;
    }
  }
  if (files + folders == 0) {
    setPlayerStatus(s, "drop a media file or folder to add it");
    return;
  }
  refreshSearchQuery(s);
  updateSearch(s);
  (void)savePlayerState(s);
  if (toPlay) {
    s.sourceIsPlaylist = false;
    s.currentItem = *toPlay;
    s.libraryRow = 0;
    for (std::size_t r = 0; r < s.searchHits.size(); ++r) {
      if (s.searchHits[r].item == *toPlay) {
        s.libraryRow = r;
        break;
      }
    }
    launchCurrent(s, 0);
  }
  setPlayerStatus(s, strCat("dropped ", files, " file(s), ", folders, " folder(s)"));
}

void addSelectionToPlaylist(PlayerState& s) {
  Playlist* shown = shownPlaylistPtr(s);
  if (s.searchHits.empty() || shown == nullptr) {
    setPlayerStatus(s, "nothing selected in library");
    return;
  }
  std::uint64_t row = std::min<std::uint64_t>(s.libraryRow, s.searchHits.size() - 1);
  std::uint64_t item = s.searchHits[row].item;
  if (item >= s.libraryPaths.size()) {
    setPlayerStatus(s, "nothing selected in library");
    return;
  }
  const std::string path(s.libraryPaths[item]);
  if (playlistAddUnique(*shown, path)) {
    (void)savePlayerState(s);
    setPlayerStatus(s, strCat("added ", pathBaseName(path)));
  } else {
    setPlayerStatus(s, "already in playlist");
  }
}

namespace {

// The queue emptied while it was playing: playback stops and the first hit becomes current.
void stopEmptiedQueue(PlayerState& s) {
  stopPlayerProcess(s);
  s.paused = false;
  s.sourceIsPlaylist = false;
  s.currentItem = s.searchHits.empty() ? 0 : s.searchHits.front().item;
}

void keepQueueRowsInside(PlayerState& s, const Playlist& p) {
  s.playlistRow = p.items.empty() ? 0 : std::min<std::uint64_t>(s.playlistRow, p.items.size() - 1);
  if (s.queueScroll > s.playlistRow) s.queueScroll = s.playlistRow;
}

}  // namespace

void removeFromPlaylist(PlayerState& s) {
  Playlist* p = shownPlaylistPtr(s);
  if (p == nullptr) return;
  if (p->items.empty()) {
    setPlayerStatus(s, "playlist is empty");
    return;
  }
  const std::uint64_t r = std::min<std::uint64_t>(s.playlistRow, p->items.size() - 1);
  p->items.erase(p->items.begin() + static_cast<std::ptrdiff_t>(r));
  if (playingShown(s)) {
    if (!p->items.empty()) {
      if (r < s.currentItem) {
        --s.currentItem;
      } else if (r == s.currentItem) {
        s.currentItem = std::min<std::uint64_t>(s.currentItem, p->items.size() - 1);
        launchCurrent(s, 0);
      }
    } else {
      stopEmptiedQueue(s);
    }
  }
  keepQueueRowsInside(s, *p);
  (void)savePlayerState(s);
  setPlayerStatus(s, "removed item from playlist");
}

void clearShownPlaylist(PlayerState& s) {
  Playlist* p = shownPlaylistPtr(s);
  if (p == nullptr || p->items.empty()) return;
  // Removing the first row until none is left would relaunch the playing queue once per row and
  // save each time; the end is the same: an empty queue, and playback stopped if it played.
  p->items.clear();
  if (playingShown(s)) stopEmptiedQueue(s);
  s.playlistRow = 0;
  s.queueScroll = 0;
  (void)savePlayerState(s);
  setPlayerStatus(s, "removed item from playlist");
}

void moveQueueRow(PlayerState& s, std::uint64_t row, int direction) {
  Playlist* p = shownPlaylistPtr(s);
  if (p == nullptr || p->items.size() < 2) return;
  const std::uint64_t r = std::min<std::uint64_t>(row, p->items.size() - 1);
  std::uint64_t other;
  if (direction < 0) {
    if (r == 0) return;
    other = r - 1;
  } else {
    if (r + 1 >= p->items.size()) return;
    other = r + 1;
  }
  std::swap(p->items[r], p->items[other]);
  s.playlistRow = other;
  if (playingShown(s)) {
    if (s.currentItem == r) {
      s.currentItem = other;
    } else if (s.currentItem == other) {
      s.currentItem = r;
    }
  }
  (void)savePlayerState(s);
}

void playPreviousItem(PlayerState& s) {
  if (s.sourceIsPlaylist) {
    if (s.currentPlaylist >= s.playlists.size()) return;
    const Playlist& p = s.playlists[s.currentPlaylist];
    if (p.items.empty()) return;
    s.currentItem = s.currentItem == 0 ? p.items.size() - 1 : s.currentItem - 1;
    if (s.currentPlaylist == s.shownPlaylist) s.playlistRow = s.currentItem;
    launchCurrent(s, 0);
    return;
  }
  if (s.searchHits.empty()) return;
  std::uint64_t row = s.searchHits.size() - 1;
  for (std::size_t r = 0; r < s.searchHits.size(); ++r) {
    if (s.searchHits[r].item == s.currentItem) {
      if (r > 0) row = r - 1;
      break;
    }
  }
  s.libraryRow = row;
  s.currentItem = s.searchHits[row].item;
  s.sourceIsPlaylist = false;
  launchCurrent(s, 0);
}

}  // namespace orrindal
