// The Player tab's frame: layout, header panel with the search box and index controls, and the
// bottom bar with the tab's status.
#include "player/player_tab_view.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/process.h"
#include "player/library_scan.h"
#include "player/library_search.h"
#include "player/player_layout.h"
#include "player/player_tab_input.h"
#include "player/player_widgets.h"
#include "player/state_file.h"
#include "ui/text_fit.h"

namespace orrindal {

using namespace ptab;

namespace {

// Null without indexes; otherwise the current index clamped to the last one.
const LibraryIndex* currentIndexPtr(const PlayerState& s) {
  if (s.libraryIndexes.empty()) return nullptr;
  return &s.libraryIndexes[std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1)];
}

// "Music/Jazz" for /home/ann/Music/Jazz: the parent's name and the last name.
std::string folderLabel(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  // Trailing separators are stripped first, keeping a lone one, and ':' also splits. "C:\Music":
  // last is 2 and head is "C:". Parent is 1, so the label would be "\Music"; the check below then
  // keeps just "Music".
  std::size_t last = p.find_last_of("/\\:");
  if (last == std::string_view::npos) return std::string(p.empty() ? path : p);
  std::string_view head = p.substr(0, last);
  std::size_t parent = head.find_last_of("/\\:");
  std::string_view label = parent == std::string_view::npos ? p : p.substr(parent + 1);
  // This case arises when the parent split lands just before the last separator, as with a drive
  // name. Only the last name is kept then.
  if (label.empty() || label.front() == '/' || label.front() == '\\') label = p.substr(last + 1);
  return std::string(ui::cutBytes(label, 16));
}

// Appends an index named by its 1-based position and makes it current. It saves and opens the
// rename box prefilled with that name, which typing then extends at its end.
void createIndex(PlayerState& s) {
  std::string name = formatIndexLabel(s.libraryIndexes.size() + 1);
  s.renameText.assign(name);
  s.libraryIndexes.push_back(LibraryIndex{name, {}});
  s.currentIndex = s.libraryIndexes.size() - 1;
  (void)savePlayerState(s);
  setPlayerStatus(s, "created index " + name);
  focusPlayerBox(s, PlayerBox::rename);
}

// Refuses below two, so one index always remains. It erases the current index (clamped). Clamping
// again moves to the new last index when the last was deleted; otherwise the next index moves into
// the same position. With 3 indexes, deleting index 2 leaves currentIndex 1.
void deleteIndex(PlayerState& s) {
  if (s.libraryIndexes.size() < 2) {
    setPlayerStatus(s, "keep at least one index");
    return;
  }
  const std::uint64_t i = std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1);
  s.libraryIndexes.erase(s.libraryIndexes.begin() + static_cast<std::ptrdiff_t>(i));
  s.currentIndex = std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1);
  (void)savePlayerState(s);
  setPlayerStatus(s, "deleted index; now on " + s.libraryIndexes[s.currentIndex].name);
}

// A byte-prefix match that must end at a separator: "/m/Jazz/a.mp3" is under "/m/Jazz",
// "/m/Jazzy/a.mp3" is not. A folder ending in a separator accepts any prefix match, and the folder
// itself counts.
bool underFolder(std::string_view path, std::string_view folder) {
  if (path.substr(0, folder.size()) != folder) return false;
  if (path.size() == folder.size()) return true;
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return true;
  return path[folder.size()] == '/' || path[folder.size()] == '\\';
}

// The caller must pass a valid root of an existing index. The folder is copied out before its root
// is erased. Each library entry under it is then removed. i does not advance after a removal, so
// the entry that moves into position i is checked next.
void removeFolder(PlayerState& s, std::uint64_t root) {
  LibraryIndex& index =
      s.libraryIndexes[std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1)];
  const std::string folder = index.roots[root];
  index.roots.erase(index.roots.begin() + static_cast<std::ptrdiff_t>(root));
  std::uint64_t dropped = 0;
  for (std::uint64_t i = 0; i < s.libraryPaths.size();) {
    if (underFolder(s.libraryPaths[i], folder)) {
      removeLibraryItem(s, i);
      ++dropped;
    } else {
      ++i;
    }
  }
  // A library-played current item past the shrunken library falls back to item 0.
  if (!s.sourceIsPlaylist && s.currentItem >= s.libraryPaths.size()) s.currentItem = 0;
  refreshSearchQuery(s);
  (void)savePlayerState(s);
  setPlayerStatus(s, strCat("removed folder; dropped ", dropped, " tracks"));
}

void drawSearchBox(PlayerState& s, const HeaderLayout& h) {
  const Rectangle& box = h.search;
  // The title names the search mode in use. The border is ember while focused, white under the
  // mouse, and ink otherwise. The shadow sits 5 pixels down and right.
  const int SX = static_cast<int>(box.x), SW = static_cast<int>(box.width);
  const int Y = h.Y;
  drawPText(s.semanticSearch ? "SEMANTIC SEARCH" : "FAST LOCAL SEARCH", h.searchTitle.x,
            h.searchTitle.y, 12, kDark);
  const bool hover = mouseIn(box);
  DrawRectangleRec({box.x + 5, box.y + 5, box.width, box.height}, kBlack);
  DrawRectangleRec(box, kNight);
  DrawRectangleLinesEx(box, 3, s.searchFocused ? kEmber : hover ? kWhite : kInk);
  DrawCircleLines(SX + 26, Y + 91, 9, kSun);
  DrawLineEx({float(SX + 32), float(Y + 98)}, {float(SX + 40), float(Y + 106)}, 3, kSun);
  // The text stops before the "/" chip.
  const float room = h.searchChip.x - 10 - static_cast<float>(SX + 62);
  if (!s.searchText.empty()) {
    // The text is capped at roughly 11 pixels per byte: a 600-pixel box shows at most 44 bytes,
    // and max keeps very narrow boxes at zero. It is then fitted to the room before the chip.
    const std::size_t n = std::min<std::size_t>(s.searchText.size(), std::max(0, (SW - 112) / 11));
    drawPTextFit(ui::cutBytes(s.searchText.view(), n), SX + 62, Y + 82, room, 19, kWhite);
  } else {
    drawPTextFit("Search your computer... (e.g. \"lofi\", \"meeting notes\", \"tutorial.mp4\")",
                 SX + 62, Y + 82, room, 17, Color{225, 228, 232, 220});
  }
  const Rectangle& c = h.searchChip;
  const bool chip = drawChipButton("/", c, kNight, false);
  // Both the "/" chip and a click in the box give the search box the keyboard.
  if (chip || clickedIn(box)) focusPlayerBox(s, PlayerBox::search);
}

// The header panel, its title and the two statistics cards.
void drawHeaderStats(const PlayerState& s, const HeaderLayout& h) {
  DrawRectangleRec(h.panel, kSun);
  DrawRectangleLinesEx(h.panel, 2, kInk);
  drawPText("PLAYER LIBRARY", h.X + 42, h.Y + 40, 12, kDark);
  drawCard(int(h.files.x), int(h.files.y), h.cw, "Indexed Files",
           std::to_string(s.libraryPaths.size()));
  // The "Libraries" card counts playlists.
  drawCard(int(h.libraries.x), int(h.libraries.y), h.cw, "Libraries",
           std::to_string(s.playlists.size()));
}

// "Roots: N  -  Last scan: date  -  M items" under the search box.
void drawIndexLine(const PlayerState& s, const HeaderLayout& h) {
  const LibraryIndex* index = currentIndexPtr(s);
  // Without an index, the count comes from rootCandidates instead.
  const std::size_t roots = index ? index->roots.size() : s.rootCandidates.size();
  std::string line = strCat(
      "Roots: ", roots,
      "  -  Last scan: ", s.lastScanNs > 0 ? formatDate(s.lastScanNs) : std::string("not recorded"),
      "  -  ", s.libraryPaths.size(), " items");
  // A line over 128 bytes is replaced whole rather than cut.
  if (line.size() > 128) line = "Index path: local";
  drawPTextFit(line, h.indexLine.x, h.indexLine.y, h.indexLineRight - h.indexLine.x, 13, kDark);
}

// SCAN, REINDEX (which also fills an empty first playlist) and SAVE.
void drawScanButtons(PlayerState& s, const HeaderLayout& h) {
  // The && runs each scan or save only on a click, and sets the failure status only if that call
  // fails.
  if (drawChipButton(">  SCAN", h.scan, kWhite, false) && !scanCurrentIndex(s, false)) {
    setPlayerStatus(s, "indexing failed");
  }
  if (drawChipButton("REINDEX", h.reindex, kWhite, false) && !scanCurrentIndex(s, true)) {
    setPlayerStatus(s, "reindex failed");
  }
  if (drawChipButton("SAVE", h.save, kNight, false) && !savePlayerState(s)) {
    setPlayerStatus(s, "save failed");
  }
}

// The current index: its title and name chip (a click renames it), new, previous, next and
// delete, the kind filters, and the rename box while it has the keyboard.
void drawIndexControls(PlayerState& s, const HeaderLayout& h) {
  const int IX = h.IX, IY = h.IY;
  const LibraryIndex* index = currentIndexPtr(s);
  // The position is 1-based, and max keeps the total from showing 0 when no index exists.
  std::string title = strCat("CURRENT INDEX  (", s.currentIndex + 1, "/",
                             std::max<std::size_t>(s.libraryIndexes.size(), 1), ")");
  drawPText(title.size() > 40 ? "CURRENT INDEX" : title, IX, IY, 12, kDark);
  std::string name = index ? index->name : std::string("Local Media");
  // A click on the name copies it into the rename box and focuses it.
  if (drawChipButton(ui::cutBytes(name, 16), h.nameChip, kSun, true)) {
    s.renameText.assign(name);
    focusPlayerBox(s, PlayerBox::rename);
  }
  if (drawChipButton("+", h.newIndex, kMint, false)) createIndex(s);
  if (drawChipButton("<", h.prevIndex, kWhite, false)) cycleLibraryIndex(s, false);
  if (drawChipButton(">", h.nextIndex, kWhite, false)) cycleLibraryIndex(s, true);
  if (drawChipButton("DELETE", h.deleteIndex, kRed, false)) deleteIndex(s);
  drawPText("SHOW", h.show.x, h.show.y, 13, kSlate);
  // The audio chip's width places the video chip 22 pixels after it.
  const int aw = drawFilterChip(s, "AUDIO", s.includeAudio, h.filtersX, IY + 18, kRose);
  drawFilterChip(s, "VIDEO", s.includeVideo, h.filtersX + aw + 22, IY + 18, kRed);
  if (h.foldersTitleShown)
    drawPText("FOLDERS IN THIS INDEX", h.foldersTitle.x, h.foldersTitle.y, 12, kDark);
  // The rename box is drawn only when the layout makes room. A click on it takes the keyboard.
  if (h.renameShown && drawInputBox(h.rename, "RENAME INDEX (Enter)", true, s.renameText.view(),
                                    "name this index", kBlue)) {
    focusPlayerBox(s, PlayerBox::rename);
  }
}

// Opens a folder in the desktop's file manager; the folder is one argument of the opener, never
// read as a command.
void openFolder(PlayerState& s, const std::string& folder) {
  // runQuiet gets the opener and the folder as separate list items.
  if (!runQuiet({"xdg-open", folder})) {
    setPlayerStatus(s, "open folder failed (xdg-open missing?)");
  } else {
    setPlayerStatus(s, "opened " + folder);
  }
}

// Folder i's chip (scans it), OPEN and remove buttons. True when the folder list changed under
// the chips (the ones after it wait a frame).
bool drawFolderChip(PlayerState& s, const FolderChip& f, std::string_view label, std::uint64_t i) {
  // The folder is copied because both buttons can change the roots. True tells the caller to stop
  // drawing chips, since the remaining positions may have shifted.
  const std::string folder = currentIndexPtr(s)->roots[i];
  if (drawChipButton(label, f.chip, kPeach, false)) {
    if (!scanFolderIntoLibrary(s, folder)) setPlayerStatus(s, "folder scan failed");
    return true;
  }
  if (drawChipButton("OPEN", f.open, kWhite, false)) openFolder(s, folder);
  if (drawIconButton(Icon::remove, f.remove, kRed, false)) {
    removeFolder(s, i);
    return true;
  }
  return false;
}

// The current index's folders as chips in up to three rows, or the line saying there are none;
// the rows used.
int drawFolderList(PlayerState& s, const HeaderLayout& h) {
  // Each chip is its label's width plus 20, clamped to 80 to 160 pixels: a 40-pixel label gets 80,
  // a 200-pixel one gets 160. Chips that do not fit the rows are summed up as "+N more folders".
  // An empty or missing index still reports one row so the add control sits below its message.
  const LibraryIndex* index = currentIndexPtr(s);
  const int IX = h.IX, top = h.folderTop;
  if (index == nullptr || index->roots.empty()) {
    drawPTextFit(index ? "No folders yet - click ADD FOLDER to add paths" : "No index selected", IX,
                 top + 7, h.right - static_cast<float>(IX), 12, kSlate);
    return 1;
  }
  std::vector<std::string> labels;
  std::vector<int> widths;
  for (const std::string& root : index->roots) {
    labels.push_back(folderLabel(root));
    widths.push_back(std::clamp(static_cast<int>(measurePText(labels.back(), 11)) + 20, 80, 160));
  }
  const FolderRows folders = folderRows(widths, IX, top, h.BW);
  for (std::uint64_t i = 0; i < folders.chips.size(); ++i) {
    if (drawFolderChip(s, folders.chips[i], labels[i], i)) break;
  }
  if (folders.more) {
    drawPText(strCat("+", index->roots.size() - folders.chips.size(), " more folders"),
              folders.moreAt.x, folders.moreAt.y, 12, kSlate);
  }
  return folders.rows;
}

// Below the folder rows: the "+ ADD FOLDER OR FILE" chip, or the add box while it is in use.
void drawAddControl(PlayerState& s, const HeaderLayout& h, int rows) {
  // The add box stays up while it holds text, even after it loses the keyboard. Otherwise the chip
  // stands in its place.
  const bool boxShown = !s.addPathText.empty() || s.addPathFocused;
  const Rectangle add = addControl(h, rows, boxShown);
  if (!boxShown) {
    if (drawChipButton("+  ADD FOLDER OR FILE", add, kMint, false))
      focusPlayerBox(s, PlayerBox::addPath);
  } else if (drawInputBox(add, "ADD FOLDER OR FILE (Enter)", s.addPathFocused, s.addPathText.view(),
                          "paste a folder path for this index, then Enter", kMint)) {
    focusPlayerBox(s, PlayerBox::addPath);
  }
}

void drawHeader(PlayerState& s, const HeaderLayout& h) {
  drawHeaderStats(s, h);
  drawSearchBox(s, h);
  drawIndexLine(s, h);
  drawScanButtons(s, h);
  drawIndexControls(s, h);
  // The folder list is drawn first because its row count places the add control.
  drawAddControl(s, h, drawFolderList(s, h));
}

// The bar is fixed below the scrolled content. The status text shows only while statusFrames,
// counted down each input step, is non-zero and the text is not empty.
void drawBottomBar(PlayerState& s, const BarLayout& b) {
  const Vector2 status = b.status;
  const Rectangle& bar = b.bar;
  const int X = int(bar.x), top = int(bar.y), W = int(bar.width);
  const int R = X + W;
  DrawRectangleRec(bar, kNight);
  DrawRectangleLinesEx(bar, 1, kInk);
  DrawCircle(X + 36, top + 21, 7, kMint);
  const int ty = top + 13;
  drawPText("Library is up to date", X + 54, ty, 14, kWhite);
  drawPText("|", X + 230, ty, 14, kSlate);
  drawPTextFit(strCat(s.libraryPaths.size(), " items indexed"), X + 252, ty,
               b.countRight - float(X + 252), 14, kWhite);
  drawVolumeSlider(s, 2, b.volumeX, top + 10, 170, kWhite, true);
  if (b.outputShown) {
    drawPText("Output:", R - 310, ty, 14, kSlate);
    drawPText("System Default", R - 238, ty, 14, kWhite);
    drawPText("v", R - 84, ty, 14, kWhite);
  }
  if (s.statusFrames != 0 && !s.statusText.empty()) {
    drawPTextFit(s.statusText.view(), status.x, status.y, float(R - 28) - status.x, 11, kEmber);
  }
}

// The rectangle of the focused text box with its label, to bring into view (none: width 0).
Rectangle focusedBoxRect(const PlayerState& s, const PlayerLayout& l) {
  const HeaderLayout& h = l.header;
  switch (focusedPlayerBox(s)) {
    case PlayerBox::search:
      return {h.search.x, h.searchTitle.y, h.search.width, h.search.y + 54 - h.searchTitle.y};
    case PlayerBox::rename:
      return {h.rename.x, h.rename.y - 14, h.rename.width, h.rename.height + 14};
    case PlayerBox::addPath: {
      const Rectangle a = addControl(h, h.folderRows, true);
      return {a.x, a.y - 14, a.width, a.height + 14};
    }
    case PlayerBox::playlistName:
    case PlayerBox::none: break;
  }
  return {0, 0, 0, 0};
}

}  // namespace

// A fresh scroll region each call, so no scroll position carries between calls.
void drawPlayerTab(Rectangle tab, PlayerState& s) {
  ui::ScrollRegion region;
  drawPlayerTab(tab, s, region);
}

void drawPlayerTab(Rectangle tab, PlayerState& s, ui::ScrollRegion& region) {
  loadPlayerFont();
  const int X = static_cast<int>(tab.x), Y = static_cast<int>(tab.y);
  const int W = static_cast<int>(tab.width), H = static_cast<int>(tab.height);
  DrawRectangle(X, Y, W, H, kCream);
  DrawRectangleLinesEx({float(X), float(Y), float(W), float(H)}, 3, kInk);
  // The content above the footer (the bottom bar and the status strip) scrolls; the footer stays.
  const float contentHeight = playerContentHeight(s, tab);
  const Rectangle viewport{float(X), float(Y), float(W), float(H - kFooter)};
  const Rectangle clip{float(X + 3), float(Y + 3), float(W - 6), float(H - kFooter - 3)};
  constexpr Color kThumb{18, 22, 27, 140};
  ui::ScrollView view(region, viewport, contentHeight - kFooter, clip, kThumb);
  {
    // A text box that takes the keyboard comes into view with its label.
    const PlayerLayout at0 = playerLayout(s, {tab.x, tab.y, tab.width, contentHeight});
    const Rectangle focus = focusedBoxRect(s, at0);
    if (focus.width > 0) {
      view.follow(static_cast<std::int64_t>(focusedPlayerBox(s)), focus.y - float(Y),
                  focus.y + focus.height + 5 - float(Y));
    } else {
      view.follow(-1, 0, 0);
    }
  }
  const Rectangle content = view.content();
  // Laid out again at the scrolled content position for the actual drawing.
  const PlayerLayout l = playerLayout(s, {content.x, content.y, content.width, contentHeight});
  drawHeader(s, l.header);
  drawNowPlayingCard(s, l.card);
  drawLibraryPanel(s, l.library);
  drawPlaylistsPanel(s, l.playlists, l.queue);
  const bool scrolled = view.scrolling();
  view.end();
  // Content scrolled under the footer is covered by a cream strip, so the status line reads whole.
  if (scrolled) {
    // The status strip over whatever scrolled under it, so the status line shows whole.
    DrawRectangle(X + 3, Y + H - kFooter, W - 6, kFooter - 42, kCream);
  }
  drawBottomBar(s, barLayout(s, tab));
}

// Frames keep coming while a menu or drag is active, status is shown, a box has the keyboard, a
// search is pending, or a background job runs. While playing, only video needs continuous frames;
// audio-only playback does not.
bool playerTabNeedsFrames(const PlayerState& s) {
  if (s.speedMenuOpen || s.volumeDragging || s.statusFrames > 0 || s.searchFocused ||
      s.addPathFocused || s.playlistNameFocused || s.renameFocused || s.searchDirty ||
      s.waveJob.running() || s.probeRunning) {
    return true;
  }
  if (!s.playing) return false;
  auto path = currentTrackPath(s);
  return path && isVideoPath(*path);
}

}  // namespace orrindal
