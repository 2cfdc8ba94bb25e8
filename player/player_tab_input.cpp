// The Player tab's input step and its queue commands.
#include "player/player_tab_input.h"

#include <utility>

#include "gfx/gfx_ext.h"
#include "gfx/raylib.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "player/library_scan.h"
#include "player/library_search.h"
#include "player/playback.h"
#include "player/semantic_search.h"
#include "player/state_file.h"
#include "ui/text_edit.h"

namespace orrindal {

namespace {

// Gives the folder part of a path by cutting at its last slash or backslash: "a/b.mp3" gives "a",
// "/b.mp3" keeps the root as "/", and a bare "b.mp3" gives ".". The result is a view into the
// argument.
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

// True only when playback runs from a playlist and that playlist is the one on screen. Queue edits
// use it to decide whether s.currentItem, which is then a position in that playlist, must follow
// the rows.
bool playingShown(const PlayerState& s) {
  return s.sourceIsPlaylist && s.currentPlaylist == shownPlaylistIndex(s);
}

// One event for a box: typed characters are appended (whole, as UTF-8), Backspace removes the
// last character. True when the text changed.
template <std::size_t N>
bool editBox(FixedText<N>& box, const InputEvent& e) {
  std::size_t end = box.size();  // the boxes type at their end only
  return ui::applyLineEdit(box, end, e, {.caretKeys = false}) == ui::LineEdit::changed;
}

// Routes the event to the text behind the focused box. The none case edits nothing and reports no
// change.
bool editFocusedBox(PlayerState& s, PlayerBox box, const InputEvent& e) {
  switch (box) {
    case PlayerBox::search: return editBox(s.searchText, e);
    case PlayerBox::addPath: return editBox(s.addPathText, e);
    case PlayerBox::playlistName: return editBox(s.playlistNameText, e);
    case PlayerBox::rename: return editBox(s.renameText, e);
    case PlayerBox::none: break;
  }
  return false;
}

// Enter in the add box. Blank text only sets a hint. A folder becomes a root of the current index
// and is scanned. A file is indexed and then added to the shown playlist.
void enterAddBox(PlayerState& s) {
  std::string_view trimmed = trimBlanks(s.addPathText.view());
  if (trimmed.empty()) {
    setPlayerStatus(s, "type a media file or folder path first");
    return;
  }
  std::string path(trimmed);
  // When canonicalPath yields nothing, the path is used as typed.
  path = canonicalPath(path).value_or(path);
  if (isDirectory(path)) {
    addRootToCurrentIndex(s, path);
    if (!scanFolderIntoLibrary(s, path)) setPlayerStatus(s, "folder scan failed");
    return;
  }
  // The size before the add tells the branches below whether the library gained an entry.
  const std::size_t before = s.libraryPaths.size();
  auto item = addLibraryItem(s, trimmed);
  Playlist* shown = shownPlaylistPtr(s);
  if (!item || shown == nullptr) {
    setPlayerStatus(s, "file missing, duplicate, or unsupported");
    return;
  }
  const std::string itemPath(s.libraryPaths[*item]);
  // Three outcomes follow. If the playlist took the item, it is saved and reported. If the library
  // did not grow and the playlist already had it, that is reported. If the item is new to the
  // library but already in the playlist, the index is saved and the scan status names the file.
  const bool grew = s.libraryPaths.size() > before;
  if (playlistAddUnique(*shown, itemPath)) {
    (void)savePlayerState(s);
    refreshSearchQuery(s);
    setPlayerStatus(s, strCat("added ", baseName(itemPath, kMediaPathSeparators)));
  } else if (!grew) {
    setPlayerStatus(s, "already indexed and already in playlist");
  } else {
    refreshSearchQuery(s);
    (void)savePlayerState(s);
    setScanStatus(s, baseName(itemPath, kMediaPathSeparators));
  }
}

// Renames the current index to the trimmed text and saves. It does nothing when there are no
// indexes and refuses blank text.
void enterRenameBox(PlayerState& s) {
  if (s.libraryIndexes.empty()) return;
  std::string_view trimmed = trimBlanks(s.renameText.view());
  if (trimmed.empty()) {
    setPlayerStatus(s, "type an index name first");
    return;
  }
  // Clamped so a stale position still names a real index: currentIndex 5 with 3 indexes renames
  // index 2.
  std::uint64_t i = std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1);
  s.libraryIndexes[i].name = std::string(trimmed);
  (void)savePlayerState(s);
  setPlayerStatus(s, strCat("renamed index to ", s.libraryIndexes[i].name));
}

// Each flag is checked on its own. focusPlayerBox leaves at most one set, so one action runs at
// most. The playlist-name box has no Enter action here. Enter in the search box only matters in
// semantic mode, since plain search refreshes as the user types.
void runEnterActions(PlayerState& s) {
  if (s.addPathFocused) enterAddBox(s);
  if (s.renameFocused) enterRenameBox(s);
  if (s.searchFocused && s.semanticSearch) runSemanticSearch(s);
}

// Single-key commands, used only while no box has the keyboard. Unlisted keys are ignored. Period
// and equal both step the speed. L puts "lofi" in the search box and refreshes it, and E switches
// what Enter in the search box does.
void runKeyMap(PlayerState& s, int key) {
  switch (key) {
    case KEY_SPACE: togglePause(s); break;
    case KEY_N: advanceTrack(s); break;
    case KEY_P: playPreviousItem(s); break;
    case KEY_S:
      s.shuffle = !s.shuffle;
      setPlayerStatus(s, s.shuffle ? "shuffle on" : "shuffle off");
      break;
    case KEY_PERIOD:
    case KEY_EQUAL: stepSpeed(s); break;
    case KEY_SLASH: focusPlayerBox(s, PlayerBox::search); break;
    case KEY_A: focusPlayerBox(s, PlayerBox::addPath); break;
    case KEY_K: focusPlayerBox(s, PlayerBox::playlistName); break;
    case KEY_R:
      if (!scanCurrentIndex(s, false)) setPlayerStatus(s, "indexing failed");
      break;
    case KEY_W:
      if (!savePlayerState(s)) setPlayerStatus(s, "playlist save failed");
      break;
    case KEY_INSERT: addSelectionToPlaylist(s); break;
    case KEY_X:
    case KEY_DELETE: removeFromPlaylist(s); break;
    case KEY_U: moveQueueRow(s, s.playlistRow, -1); break;
    case KEY_J: moveQueueRow(s, s.playlistRow, +1); break;
    case KEY_F: toggleVideoFullscreen(s); break;
    case KEY_L:
      s.searchText.assign("lofi");
      refreshSearchQuery(s);
      setPlayerStatus(s, "filter: lofi");
      break;
    case KEY_E:
      s.semanticSearch = !s.semanticSearch;
      setPlayerStatus(s, s.semanticSearch ? "AI search on" : "AI search off");
      break;
    default: break;
  }
}

// A key while `box` has the keyboard: Tab moves on, Esc leaves, Enter acts and leaves, Delete
// empties the search; the rest edits the box.
void boxKey(PlayerState& s, PlayerBox box, const InputEvent& e) {
  switch (e.key) {
    case KEY_TAB: {
      // Indexed by the enum's value (none, search, addPath, playlistName, rename), so Tab cycles
      // search, addPath, playlistName, rename, search, and none stays none. The order of this
      // table must match the enum.
      static constexpr PlayerBox next[] = {PlayerBox::none, PlayerBox::addPath,
                                           PlayerBox::playlistName, PlayerBox::rename,
                                           PlayerBox::search};
      focusPlayerBox(s, next[static_cast<int>(box)]);
      break;
    }
    case KEY_ESCAPE: focusPlayerBox(s, PlayerBox::none); break;
    case KEY_ENTER:
    case KEY_KP_ENTER:
      // The actions run while the focus flags still name the box. Unfocusing first would leave
      // runEnterActions with nothing to act on.
      runEnterActions(s);
      focusPlayerBox(s, PlayerBox::none);
      break;
    // Delete only empties the search box; in the other boxes the key does nothing and never
    // reaches the editor.
    case KEY_DELETE:
      if (box == PlayerBox::search) {
        s.searchText.clear();
        refreshSearchQuery(s);
      }
      break;
    default:
      // Other keys, such as Backspace, go to the editor. Only a change to the search text re-runs
      // the search.
      if (editFocusedBox(s, box, e) && box == PlayerBox::search) refreshSearchQuery(s);
      break;
  }
}

}  // namespace

// Trims both ends: "  ab \n" gives a=2, b=3, so substr(2, 2) is "ab". Empty or all-blank text
// gives an empty view. The result points into the argument.
std::string_view trimBlanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r";
  std::size_t a = text.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  std::size_t b = text.find_last_not_of(blanks);
  return text.substr(a, b - a + 1);
}

// With 3 playlists and shownPlaylist 7, this gives 2.
std::uint64_t shownPlaylistIndex(const PlayerState& s) {
  if (s.playlists.empty()) return 0;
  return std::min<std::uint64_t>(s.shownPlaylist, s.playlists.size() - 1);
}

// All four flags are written on each call, so at most one stays true, and none clears them all.
void focusPlayerBox(PlayerState& s, PlayerBox box) {
  s.searchFocused = box == PlayerBox::search;
  s.addPathFocused = box == PlayerBox::addPath;
  s.playlistNameFocused = box == PlayerBox::playlistName;
  s.renameFocused = box == PlayerBox::rename;
}

// If several flags were set, the first in this order wins, with search first.
PlayerBox focusedPlayerBox(const PlayerState& s) {
  if (s.searchFocused) return PlayerBox::search;
  if (s.addPathFocused) return PlayerBox::addPath;
  if (s.playlistNameFocused) return PlayerBox::playlistName;
  if (s.renameFocused) return PlayerBox::rename;
  return PlayerBox::none;
}

void playerTabInputStep(PlayerState& s) {
  // Drops are handled before the frame's keys.
  handleDroppedFiles(s);
  // The frame's keys and characters in arrival order, each seeing what the ones before it did. A
  // character goes into a box only when its key was pressed while the box had the keyboard: the
  // "/" that opens the search box is not typed into it.
  bool typing = focusedPlayerBox(s) != PlayerBox::none;
  for (const InputEvent& e : GetInputEvents()) {
    const PlayerBox box = focusedPlayerBox(s);
    if (e.kind == INPUT_EVENT_CHAR) {
      if (typing && box != PlayerBox::none && editFocusedBox(s, box, e) &&
          box == PlayerBox::search) {
        refreshSearchQuery(s);
      }
      continue;
    }
    // Only key events update typing, so each character is judged by the focus at its own key
    // press.
    typing = box != PlayerBox::none;
    if (box != PlayerBox::none) {
      boxKey(s, box, e);
    } else if (!e.repeat) {
      runKeyMap(s, e.key);
    }
  }
  updateSearch(s);
  pollPlayer(s);
  ++s.framesSinceLaunch;
  // The status line shows while this count is above zero; it stops at zero.
  if (s.statusFrames > 0) --s.statusFrames;
}

// The paths are copied into strings and used before UnloadDroppedFiles frees the window's list.
void handleDroppedFiles(PlayerState& s) {
  if (!IsFileDropped()) return;
  FilePathList list = LoadDroppedFiles();
  std::vector<std::string> paths;
  paths.reserve(list.count);
  for (unsigned i = 0; i < list.count; ++i) paths.emplace_back(list.paths[i]);
  addDroppedPaths(s, paths);
  UnloadDroppedFiles(list);
}

// For each path, line-broken ones are skipped and the rest are canonicalized when possible. A
// folder becomes a root and is scanned. A media file adds its folder as a root, joins the library
// and the shown playlist, and counts. Anything else is ignored silently.
void addDroppedPaths(PlayerState& s, const std::vector<std::string>& paths) {
  std::uint64_t files = 0, folders = 0;
  std::optional<std::uint64_t> toPlay;
  for (const std::string& dropped : paths) {
    // The state file keeps one path per line, so such a path could never be kept.
    if (pathHasLineBreak(dropped)) {
      logWarn("player: dropped path with a line break skipped");
      continue;
    }
    std::string path = canonicalPath(dropped).value_or(dropped);
    if (isDirectory(path)) {
      addRootToCurrentIndex(s, path);
      const std::size_t before = s.libraryPaths.size();
      (void)scanLibraryRoot(s, path);
      // A folder counts only if its scan added library entries. It sets toPlay to the old library
      // size, and only when nothing earlier set it.
      if (s.libraryPaths.size() > before) {
        ++folders;
        if (!toPlay) toPlay = before;
      }
    } else if (isVideoPath(path) || isAudioPath(path)) {
      addRootToCurrentIndex(s, folderPart(path));
      auto item = addLibraryItem(s, path);
      if (!item) continue;
      if (Playlist* shown = shownPlaylistPtr(s))
        (void)playlistAddUnique(*shown, s.libraryPaths[*item]);
      ++files;
      // Each added file replaces toPlay, so the last dropped file wins over any folder.
      toPlay = item;
    }
  }
  // Nothing was added, for example only text files were dropped, so a hint is shown instead.
  if (files + folders == 0) {
    setPlayerStatus(s, "drop a media file or folder to add it");
    return;
  }
  refreshSearchQuery(s);
  // The search is re-run first, so the row lookup below sees hits that include the new items.
  updateSearch(s);
  (void)savePlayerState(s);
  if (toPlay) {
    // The drop plays from the library, not the queue. The table row goes to the item's hit, or to
    // row 0 when the current search does not show it.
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

// Adds the selected hit's item to the shown playlist once.
void addSelectionToPlaylist(PlayerState& s) {
  Playlist* shown = shownPlaylistPtr(s);
  if (s.searchHits.empty() || shown == nullptr) {
    setPlayerStatus(s, "nothing selected in library");
    return;
  }
  // The row is clamped to the last hit. A hit whose item lies beyond the library counts as no
  // selection.
  std::uint64_t row = std::min<std::uint64_t>(s.libraryRow, s.searchHits.size() - 1);
  std::uint64_t item = s.searchHits[row].item;
  if (item >= s.libraryPaths.size()) {
    setPlayerStatus(s, "nothing selected in library");
    return;
  }
  const std::string path(s.libraryPaths[item]);
  if (playlistAddUnique(*shown, path)) {
    (void)savePlayerState(s);
    setPlayerStatus(s, strCat("added ", baseName(path, kMediaPathSeparators)));
  } else {
    setPlayerStatus(s, "already in playlist");
  }
}

namespace {

// The queue emptied while it was playing: playback stops and the first hit becomes current.
void stopEmptiedQueue(PlayerState& s) {
  // s.currentItem now means a library item, not a queue position: the first hit's item, or 0
  // without hits.
  stopPlayerProcess(s);
  s.paused = false;
  s.sourceIsPlaylist = false;
  s.currentItem = s.searchHits.empty() ? 0 : s.searchHits.front().item;
}

// Clamps the selected row to the queue (3 items, row 5 becomes 2). It then pulls the scroll back
// so it never starts below that row (scroll 4 becomes 2).
void keepQueueRowsInside(PlayerState& s, const Playlist& p) {
  s.playlistRow = p.items.empty() ? 0 : std::min<std::uint64_t>(s.playlistRow, p.items.size() - 1);
  if (s.queueScroll > s.playlistRow) s.queueScroll = s.playlistRow;
}

}  // namespace

// Erases the selected row, clamped to the last. If this queue is playing, currentItem is a
// position in it. Worked case with A B C D playing C at 2: removing row 0 makes currentItem 1,
// still C. Removing row 2 relaunches position 2, now D. Removing row 3 while D plays clamps to 2
// and plays C. Removing a later row leaves playback alone.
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
      // The last item went, so playback stops.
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
  // The queue is empty, so the selection and scroll go back to the top.
  s.playlistRow = 0;
  s.queueScroll = 0;
  (void)savePlayerState(s);
  setPlayerStatus(s, "removed item from playlist");
}

// Swaps the row (clamped) with its neighbour. It does nothing with fewer than two items or at
// either edge. The selection follows the moved row. If this queue plays, currentItem follows the
// same track: playing row 1 and moving it down leaves currentItem 2.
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

// From a playlist, it steps back one position and wraps from 0 to the last. It returns early if
// that playlist is gone or empty. The queue selection follows only when that playlist is the shown
// one.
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
  // From the library, it steps back one row in the current hits. Hits with items [7, 3, 9]:
  // current 3 plays 7, current 7 wraps to 9, and an item not among the hits also plays the last
  // row.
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
