// The Player tab's frame: layout, header panel with the search box and index controls, and the
// bottom bar with the tab's status.
#include "player/player_tab_view.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/process.h"
#include "player/library_scan.h"
#include "player/library_search.h"
#include "player/player_tab_input.h"
#include "player/player_widgets.h"
#include "player/state_file.h"
#include "ui/text_fit.h"

namespace orrindal {

using namespace ptab;

namespace {

const LibraryIndex* currentIndexPtr(const PlayerState& s) {
  if (s.libraryIndexes.empty()) return nullptr;
  return &s.libraryIndexes[std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1)];
}

// "Music/Jazz" for /home/ann/Music/Jazz: the parent's name and the last name.
std::string folderLabel(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  std::size_t last = p.find_last_of("/\\:");
  if (last == std::string_view::npos) return std::string(p.empty() ? path : p);
  std::string_view head = p.substr(0, last);
  std::size_t parent = head.find_last_of("/\\:");
  std::string_view label = parent == std::string_view::npos ? p : p.substr(parent + 1);
  if (label.empty() || label.front() == '/' || label.front() == '\\') label = p.substr(last + 1);
  return std::string(ui::cutBytes(label, 16));
}

void createIndex(PlayerState& s) {
  std::string name = formatIndexLabel(s.libraryIndexes.size() + 1);
  s.renameText.assign(name);
  s.libraryIndexes.push_back(LibraryIndex{name, {}});
  s.currentIndex = s.libraryIndexes.size() - 1;
  (void)savePlayerState(s);
  setPlayerStatus(s, "created index " + name);
  focusPlayerBox(s, PlayerBox::rename);
}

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

bool underFolder(std::string_view path, std::string_view folder) {
  if (path.substr(0, folder.size()) != folder) return false;
  if (path.size() == folder.size()) return true;
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return true;
  return path[folder.size()] == '/' || path[folder.size()] == '\\';
}

void removeFolder(PlayerState& s, std::uint64_t root) {
  LibraryIndex& index = s.libraryIndexes[std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1)];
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
  if (!s.sourceIsPlaylist && s.currentItem >= s.libraryPaths.size()) s.currentItem = 0;
  refreshSearchQuery(s);
  (void)savePlayerState(s);
  setPlayerStatus(s, strCat("removed folder; dropped ", dropped, " tracks"));
}

void drawSearchBox(PlayerState& s, int X, int Y, int SX, int SW) {
  drawPText(s.semanticSearch ? "SEMANTIC SEARCH" : "FAST LOCAL SEARCH", SX, Y + 42, 12, kDark);
  const int SY = Y + 64;
  Rectangle box{float(SX), float(SY), float(SW), 54};
  const bool hover = mouseIn(box);
  DrawRectangleRec({box.x + 5, box.y + 5, box.width, box.height}, kBlack);
  DrawRectangleRec(box, kNight);
  DrawRectangleLinesEx(box, 3, s.searchFocused ? kEmber : hover ? kWhite : kInk);
  DrawCircleLines(SX + 26, Y + 91, 9, kSun);
  DrawLineEx({float(SX + 32), float(Y + 98)}, {float(SX + 40), float(Y + 106)}, 3, kSun);
  if (!s.searchText.empty()) {
    const std::size_t n = std::min<std::size_t>(s.searchText.size(), std::max(0, (SW - 112) / 11));
    drawPText(ui::cutBytes(s.searchText.view(), n), SX + 62, Y + 82, 19, kWhite);
  } else {
    drawPText("Search your computer... (e.g. \"lofi\", \"meeting notes\", \"tutorial.mp4\")", SX + 62,
              Y + 82, 17, Color{225, 228, 232, 220});
  }
  const bool chip = drawChipButton("/", SX + SW - 48, Y + 74, 34, 34, kNight, false);
  if (chip || (hover && IsMouseButtonPressed(MOUSE_BUTTON_LEFT))) focusPlayerBox(s, PlayerBox::search);
  (void)X;
}

void drawHeader(PlayerState& s, int X, int Y, int W, int PH) {
  const bool compact = W < 1180;
  const int R = X + W;
  const int cw = compact ? 138 : 122;
  DrawRectangle(X + 18, Y + 18, W - 36, PH, kSun);
  DrawRectangleLinesEx({float(X + 18), float(Y + 18), float(W - 36), float(PH)}, 2, kInk);
  drawPText("PLAYER LIBRARY", X + 42, Y + 40, 12, kDark);
  drawCard(X + 42, Y + 66, cw, "Indexed Files", std::to_string(s.libraryPaths.size()));
  drawCard(X + 54 + cw, Y + 66, cw, "Libraries", std::to_string(s.playlists.size()));

  const int SX = X + 82 + 2 * cw;
  const int SW = compact ? std::max(280, W - 2 * cw - 118) : std::max(360, W - 2 * cw - 820);
  drawSearchBox(s, X, Y, SX, SW);

  const LibraryIndex* index = currentIndexPtr(s);
  const std::size_t roots = index ? index->roots.size() : s.rootCandidates.size();
  std::string line = strCat("Roots: ", roots, "  -  Last scan: ",
                            s.lastScanNs > 0 ? formatDate(s.lastScanNs) : std::string("not recorded"),
                            "  -  ", s.libraryPaths.size(), " items");
  if (line.size() > 128) line = "Index path: local";
  drawPText(line, SX, Y + 128, 13, kDark);

  int bx = compact ? SX : SX + SW + 38;
  const int by = compact ? Y + 126 : Y + 58;
  if (drawChipButton(">  SCAN", bx, by, compact ? 150 : 190, 42, kWhite, false) && !scanCurrentIndex(s, false)) {
    setPlayerStatus(s, "indexing failed");
  }
  bx += (compact ? 150 : 190) + 12;
  if (drawChipButton("REINDEX", bx, by, compact ? 150 : 200, 42, kWhite, false) && !scanCurrentIndex(s, true)) {
    setPlayerStatus(s, "reindex failed");
  }
  bx += (compact ? 150 : 200) + 12;
  if (drawChipButton("SAVE", bx, by, compact ? 54 : 70, 42, kNight, false) && !savePlayerState(s)) {
    setPlayerStatus(s, "save failed");
  }

  const int IX = compact ? X + 42 : SX + SW + 38;
  const int IY = compact ? Y + 170 : Y + 126;
  std::string title = strCat("CURRENT INDEX  (", s.currentIndex + 1, "/",
                             std::max<std::size_t>(s.libraryIndexes.size(), 1), ")");
  drawPText(title.size() > 40 ? "CURRENT INDEX" : title, IX, IY, 12, kDark);
  std::string name = index ? index->name : std::string("Local Media");
  if (drawChipButton(ui::cutBytes(name, 16), IX, IY + 18, 120, 30, kSun, true)) {
    s.renameText.assign(name);
    focusPlayerBox(s, PlayerBox::rename);
  }
  if (drawChipButton("+", IX + 128, IY + 18, 30, 30, kMint, false)) createIndex(s);
  if (drawChipButton("<", IX + 164, IY + 18, 28, 30, kWhite, false)) cycleLibraryIndex(s, false);
  if (drawChipButton(">", IX + 198, IY + 18, 28, 30, kWhite, false)) cycleLibraryIndex(s, true);
  if (drawChipButton("DELETE", IX + 232, IY + 18, 74, 30, kRed, false)) deleteIndex(s);
  drawPText("SHOW", IX + 334, IY + 26, 13, kSlate);
  const int fx = IX + 348 + static_cast<int>(measurePText("SHOW", 13));
  const int aw = drawFilterChip(s, "AUDIO", s.includeAudio, fx, IY + 18, kRose);
  drawFilterChip(s, "VIDEO", s.includeVideo, fx + aw + 22, IY + 18, kRed);
  drawPText("FOLDERS IN THIS INDEX", IX, IY + 54, 12, kDark);

  const int BW = std::max(R - IX, 238) - 18;
  int top = IY + 74;
  if (s.renameFocused) {
    if (drawInputBox(IX, IY + 74, std::min(BW, 280), "RENAME INDEX (Enter)", true, s.renameText.view(),
                     "name this index", kBlue)) {
      focusPlayerBox(s, PlayerBox::rename);
    }
    top = IY + 120;
  }
  index = currentIndexPtr(s);
  int rows = 1;
  if (index == nullptr || index->roots.empty()) {
    drawPText(index ? "No folders yet - click ADD FOLDER to add paths" : "No index selected", IX, top + 7,
              12, kSlate);
  } else {
    int x = IX, row = 0;
    for (std::uint64_t i = 0; i < index->roots.size(); ++i) {
      const std::string label = folderLabel(index->roots[i]);
      const int cwid = std::clamp(static_cast<int>(measurePText(label, 11)) + 20, 80, 160);
      if (x != IX && x + cwid + 88 > IX + BW) {
        if (row == 2) {
          drawPText(strCat("+", index->roots.size() - i, " more folders"), IX, top + 34 * row + 41, 12, kSlate);
          break;
        }
        ++row;
        x = IX;
      }
      const int ry = top + 34 * row;
      if (drawChipButton(label, x, ry, cwid, 28, kPeach, false)) {
        const std::string folder = index->roots[i];
        if (!scanFolderIntoLibrary(s, folder)) setPlayerStatus(s, "folder scan failed");
        break;
      }
      if (drawChipButton("OPEN", x + cwid + 6, ry, 46, 28, kWhite, false)) {
        // The folder is one argument of the opener; it is never read as a command.
        const std::string folder = index->roots[i];
        if (!runQuiet({"xdg-open", folder})) {
          setPlayerStatus(s, "open folder failed (xdg-open missing?)");
        } else {
          setPlayerStatus(s, "opened " + folder);
        }
      }
      if (drawIconButton(Icon::remove, x + cwid + 58, ry, 30, 28, kRed, false)) {
        removeFolder(s, i);
        break;
      }
      x += cwid + 98;
    }
    rows = row + 1;
  }
  const int ay = top + 34 * rows + 22;
  if (s.addPathText.empty() && !s.addPathFocused) {
    if (drawChipButton("+  ADD FOLDER OR FILE", IX, ay, std::min(BW, 280), 36, kMint, false)) {
      focusPlayerBox(s, PlayerBox::addPath);
    }
  } else if (drawInputBox(IX, ay, std::min(BW, 440), "ADD FOLDER OR FILE (Enter)", s.addPathFocused,
                          s.addPathText.view(), "paste a folder path for this index, then Enter", kMint)) {
    focusPlayerBox(s, PlayerBox::addPath);
  }
}

void drawBottomBar(PlayerState& s, int X, int Y, int W, int H) {
  const int R = X + W;
  DrawRectangle(X, Y + H - 42, W, 42, kNight);
  DrawRectangleLinesEx({float(X), float(Y + H - 42), float(W), 42}, 1, kInk);
  DrawCircle(X + 36, Y + H - 21, 7, kMint);
  const int ty = Y + H - 29;
  drawPText("Library is up to date", X + 54, ty, 14, kWhite);
  drawPText("|", X + 230, ty, 14, kSlate);
  drawPText(strCat(s.libraryPaths.size(), " items indexed"), X + 252, ty, 14, kWhite);
  drawVolumeSlider(s, 2, R - 586, Y + H - 32, 170, kWhite, true);
  drawPText("Output:", R - 310, ty, 14, kSlate);
  drawPText("System Default", R - 238, ty, 14, kWhite);
  drawPText("v", R - 84, ty, 14, kWhite);
  if (s.statusFrames != 0 && !s.statusText.empty()) drawPText(s.statusText.view(), X + 28, Y + H - 60, 11, kEmber);
}

}  // namespace

namespace ptab {

int headerHeight(const PlayerState& s, int W) {
  const bool compact = W < 1180;
  int a = compact ? 260 : 224;
  if (s.addPathFocused || !s.addPathText.empty() || s.renameFocused) a += 60;
  const LibraryIndex* index = currentIndexPtr(s);
  const int r = std::clamp<int>(index ? static_cast<int>(std::min<std::size_t>(index->roots.size(), 3)) : 1, 1, 3);
  int b = (compact ? 302 : 258) + (s.renameFocused ? 24 : 0) + 34 * r;
  return std::max(a, b);
}

}  // namespace ptab

void drawPlayerTab(Rectangle tab, PlayerState& s) {
  loadPlayerFont();
  const int X = static_cast<int>(tab.x), Y = static_cast<int>(tab.y);
  const int W = static_cast<int>(tab.width), H = static_cast<int>(tab.height);
  DrawRectangle(X, Y, W, H, kCream);
  DrawRectangleLinesEx({float(X), float(Y), float(W), float(H)}, 3, kInk);
  const int PH = headerHeight(s, W);
  drawHeader(s, X, Y, W, PH);
  drawNowPlayingCard(s, X, Y, W, PH);
  const int CH = W < 1180 ? 360 : 324;
  const int LT = Y + PH + CH + 36;
  const int A = H - PH - CH - 36;
  if (W >= 1120) {
    drawLibraryPanel(s, {float(X + 18), float(LT), float(W / 2 - 33), float(A - 60)});
    drawPlaylistsPanel(s, {float(X + W / 2 - 3), float(LT), float(W - W / 2 - 33), float(A - 60)});
  } else {
    const int half = A / 2 - 37;
    drawLibraryPanel(s, {float(X + 18), float(LT), float(W - 36), float(half)});
    drawPlaylistsPanel(s, {float(X + 18), float(LT + half + 14), float(W - 36), float(A - half - 74)});
  }
  drawBottomBar(s, X, Y, W, H);
}

bool playerTabNeedsFrames(const PlayerState& s) {
  if (s.speedMenuOpen || s.volumeDragging || s.statusFrames > 0 || s.searchFocused || s.addPathFocused ||
      s.playlistNameFocused || s.renameFocused || s.searchDirty || s.waveJob.running() || s.probeRunning) {
    return true;
  }
  if (!s.playing) return false;
  auto path = currentTrackPath(s);
  return path && isVideoPath(*path);
}

}  // namespace orrindal
