// The library table and the playlists and queue panel of the Player tab.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/log.h"
#include "player/playback.h"
#include "player/player_layout.h"
#include "player/player_tab_input.h"
#include "player/player_tab_view.h"
#include "player/player_widgets.h"
#include "player/state_file.h"
#include "ui/list_cursor.h"
#include "ui/text_fit.h"

namespace orrindal::ptab {

namespace {

constexpr double kDoubleClickSeconds = 0.4;

std::string typeLabel(std::string_view path) {
  if (isVideoPath(path)) return "MP4";
  std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(path.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".md" || ext == ".mdown" || ext == ".markdown") return "MD";
  }
  return "MP3";
}

// The file's modification date; "-" when it cannot be opened or read.
std::string modifiedText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  return formatDate(static_cast<__int128>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

std::string durationText(const PlayerState& s, std::string_view path, bool current) {
  if (current && s.durationKnown) return formatClock(s.currentDuration);
  double d = 0;
  if (auto i = indexOfPath(s.libraryPaths, path); i && *i < s.libraryDurations.size())
    d = s.libraryDurations[*i];
  return d > 0 ? formatClock(d) : std::string("--:--");
}

// A row click: true when it completes a double click on the same row of the same list.
bool rowClick(PlayerState& s, std::uint64_t row, bool inQueue) {
  const double now = ui::clickTime();
  const bool twice = s.lastClickTime >= 0 && now - s.lastClickTime < kDoubleClickSeconds &&
                     s.lastClickInQueue == inQueue && s.lastClickRow == row;
  s.lastClickTime = twice ? -1.0 : now;
  s.lastClickRow = row;
  s.lastClickInQueue = inQueue;
  return twice;
}

void panelFrame(Rectangle p, std::string_view title) {
  DrawRectangleRec({p.x + 5, p.y + 5, p.width, p.height}, kBlack);
  DrawRectangleRec(p, kPaper);
  DrawRectangleLinesEx(p, 3, kInk);
  drawPText(title, p.x + 14, p.y + 12, 14, kDark);
}

void playLibraryRow(PlayerState& s, std::uint64_t row) {
  s.sourceIsPlaylist = false;
  s.currentItem = s.searchHits[row].item;
  launchCurrent(s, 0);
}

void playQueueRow(PlayerState& s, std::uint64_t row) {
  s.sourceIsPlaylist = true;
  s.currentPlaylist = s.shownPlaylist;
  s.currentItem = row;
  launchCurrent(s, 0);
}

// ---- the library table ----

// Where the table's columns go: "Type" only on a wide panel; each text ends 12 pixels before the
// next column.
struct LibraryColumns {
  int PX = 0, PW = 0;
  bool wide = false;
  int durX = 0;  // the duration column
  float nameRight = 0, durRight = 0, dateRight = 0;
};

LibraryColumns libraryColumns(Rectangle panel) {
  LibraryColumns c;
  c.PX = int(panel.x);
  c.PW = int(panel.width);
  c.wide = c.PW >= 700;
  c.durX = c.wide ? c.PX + c.PW - 326 : c.PX + c.PW - 330;
  c.nameRight = float(c.wide ? c.PX + c.PW - 440 : c.durX) - 12;
  c.durRight = float(c.PX + c.PW - 210) - 12;
  c.dateRight = float(c.PX + c.PW - 76) - 8;
  return c;
}

// The item count and the column titles.
void drawLibraryHeadings(const PlayerState& s, const LibraryColumns& c, int PY) {
  const int PX = c.PX, PW = c.PW;
  drawPTextFit(strCat(s.libraryPaths.size(), s.searchDirty ? " items / searching..." : " items"),
               PX + 14, PY + 34, PW - 28, 14, kDark);
  drawPText(c.wide ? "Name / File path" : "Name", PX + 70, PY + 72, 13, kDark);
  if (c.wide) drawPText("Type", PX + PW - 440, PY + 72, 13, kDark);
  drawPText("Duration", c.durX, PY + 72, 13, kDark);
  drawPText("Modified", PX + PW - 210, PY + 72, 13, kDark);
}

// A row's fill and its mark: ">" on the current item, else "VID" for a video or the note.
void drawLibraryRowBack(const PlayerState& s, const LibraryColumns& c, Rectangle rowRect,
                        std::uint64_t r, bool current, std::string_view path) {
  const int PX = c.PX, RY = int(rowRect.y);
  if (current) {
    DrawRectangleRec(rowRect, kSun);
    DrawRectangleLinesEx(rowRect, 1, kSand);
    drawPText(">", PX + 28, RY + 17, 13, kNight);
    return;
  }
  DrawRectangleRec(rowRect, r == s.libraryRow  ? kPeach
                            : mouseIn(rowRect) ? kWhite
                            : r % 2            ? kPaperLight
                                               : kPaper);
  DrawRectangleLinesEx(rowRect, 1, kSand);
  if (isVideoPath(path)) {
    drawPText("VID", PX + 20, RY + 18, 10, kRed);
  } else {
    drawTransportIcon(Icon::note, {float(PX + 22), float(RY + 14), 22, 22}, kRose);
  }
}

// The row's name, path, type, duration and modification date, each cut to its column.
void drawLibraryRowTexts(const PlayerState& s, const LibraryColumns& c, const std::string& path,
                         bool current, int RY) {
  const int PX = c.PX, PW = c.PW;
  drawPTextFit(displayName(path), PX + 70, RY + 8, c.nameRight - float(PX + 70), 14, kDark);
  drawPTextFit(path, PX + 70, RY + 29, c.nameRight - float(PX + 70), 11, kSlate);
  if (c.wide) drawPText(typeLabel(path), PX + PW - 440, RY + 11, 14, kDark);
  drawPTextFit(durationText(s, path, current), c.durX, RY + 11, c.durRight - float(c.durX), 14,
               kDark);
  drawPTextFit(modifiedText(path), PX + PW - 210, RY + 11, c.dateRight - float(PX + PW - 210), 14,
               kDark);
}

// The row's add and play glyphs, and what a press on the row does: add, play, or select (a
// second click on the same row soon after plays it).
void libraryRowActions(PlayerState& s, const LibraryColumns& c, Rectangle rowRect,
                       std::uint64_t r) {
  const int RY = int(rowRect.y);
  const Rectangle plus{float(c.PX + c.PW - 76), float(RY + 9), 24, 24};
  const Rectangle play{float(c.PX + c.PW - 42), float(RY + 8), 28, 28};
  drawTransportIcon(Icon::plus, plus, mouseIn(plus) ? kEmber : kDark);
  drawTransportIcon(Icon::play, play, mouseIn(play) ? kBlue : kDark);
  if (!clickedIn(rowRect)) return;
  s.libraryRow = r;
  if (clickedIn(plus)) {
    addSelectionToPlaylist(s);
  } else if (clickedIn(play)) {  // NOLINT(bugprone-branch-clone): so does a double-click on the row
    playLibraryRow(s, r);
  } else if (rowClick(s, r, false)) {
    playLibraryRow(s, r);
  }
}

// Row r of the table with its top at RY.
void drawLibraryRow(PlayerState& s, const LibraryColumns& c, std::uint64_t r, int RY) {
  const std::uint64_t item = s.searchHits[r].item;
  if (item >= s.libraryPaths.size()) return;
  const std::string path(s.libraryPaths[item]);
  const bool current = !s.sourceIsPlaylist && item == s.currentItem;
  const Rectangle rowRect{float(c.PX + 10), float(RY), float(c.PW - 20), 48};
  drawLibraryRowBack(s, c, rowRect, r, current, path);
  drawLibraryRowTexts(s, c, path, current, RY);
  libraryRowActions(s, c, rowRect, r);
}

// ---- the playlists and queue panel ----

// One tab per playlist (those the layout left room for); a press shows that playlist.
void drawPlaylistTabs(PlayerState& s, const PlaylistsLayout& q) {
  for (std::uint64_t i = 0; i < s.playlists.size() && i < q.tabs.size(); ++i) {
    const Rectangle& tab = q.tabs[i];
    if (tab.width <= 0) continue;
    const Playlist& p = s.playlists[i];
    const bool played = s.sourceIsPlaylist && s.currentPlaylist == i;
    Color fill = kPaper;
    if (i == s.shownPlaylist) {
      fill = played ? kRose : kSun;
    } else if (mouseIn(tab)) {
      fill = played ? Color{255, 82, 149, 210} : Color{255, 255, 255, 210};
    }
    DrawRectangleRec({tab.x + 4, tab.y + 4, tab.width, tab.height}, kBlack);
    DrawRectangleRec(tab, fill);
    DrawRectangleLinesEx(tab, 3, kInk);
    drawPTextFit(ui::cutBytes(p.name, 16), tab.x + 16, tab.y + 11, tab.width - 46, 13, kDark);
    const float cx = tab.x + tab.width - 20, cy = tab.y + 18;
    DrawCircle(int(cx), int(cy), 10.0f, i == s.shownPlaylist ? kWhite : kPeach);
    const std::string count = std::to_string(p.items.size());
    drawPText(count, cx - measurePText(count, 10) / 2, tab.y + 13, 10, kDark);
    if (clickedIn(tab)) {
      s.shownPlaylist = i;
      s.playlistRow = 0;
      s.queueScroll = 0;
    }
  }
}

// The "+" tab's work: a playlist named from the name box (or "Playlist N"), shown and saved. The
// box is emptied: its text named this playlist, and what is typed next names the next one alone.
void createPlaylist(PlayerState& s) {
  std::string name(trimBlanks(s.playlistNameText.view()));
  s.playlistNameText.clear();
  if (name.empty()) name = strCat("Playlist ", s.playlists.size() + 1);
  s.playlists.push_back(Playlist{name, {}});
  s.shownPlaylist = s.playlists.size() - 1;
  s.playlistRow = 0;
  s.queueScroll = 0;
  (void)savePlayerState(s);
  setPlayerStatus(s, "created playlist " + name);
}

// A queue row's fill and its mark: ">" on the current entry, else "VID" for a video or the note.
void drawQueueRowBack(const PlayerState& s, const QueueRowLayout& L, std::uint64_t r, bool current,
                      std::string_view path) {
  const Rectangle& rowRect = L.row;
  DrawRectangleRec(rowRect, current              ? kSun
                            : r == s.playlistRow ? kPeach
                            : mouseIn(rowRect)   ? kWhite
                            : r % 2              ? kPaperLight
                                                 : kPaper);
  DrawRectangleLinesEx(rowRect, 1, kInk);
  if (current) {
    drawPText(">", L.marker.x, L.marker.y, 13, kNight);
  } else if (isVideoPath(path)) {
    drawPText("VID", L.marker.x - 7, L.marker.y + 1, 10, kRed);
  } else {
    drawTransportIcon(Icon::note, {L.marker.x - 5, L.marker.y - 2, 22, 22}, kRose);
  }
}

// The entry's number, art, name, path and duration.
void drawQueueRowTexts(const PlayerState& s, const QueueRowLayout& L, std::uint64_t r, bool current,
                       const std::string& path) {
  drawPText(std::to_string(r + 1), L.number.x, L.number.y, 13, kDark);
  std::string_view title = path;
  drawArtTile(s, &title, L.art);
  drawPTextFit(displayName(path), L.name.x, L.name.y, L.textRight - L.name.x, 14, kDark);
  drawPTextFit(path, L.path.x, L.path.y, L.textRight - L.path.x, 11, kSlate);
  drawPText(durationText(s, path, current), L.duration.x, L.duration.y, 13, kDark);
}

// The row's play, move and remove glyphs, and what a press on the row does. True when the
// playlist changed under the rows (a move or a removal): the rows after it wait a frame.
bool queueRowActions(PlayerState& s, const QueueRowLayout& L, std::uint64_t r) {
  drawTransportIcon(Icon::play, L.play, mouseIn(L.play) ? kBlue : kDark);
  drawTransportIcon(Icon::moveUp, L.move, mouseIn(L.move) ? kEmber : kDark);
  drawTransportIcon(Icon::remove, L.remove, mouseIn(L.remove) ? kRed : kDark);
  if (!clickedIn(L.row)) return false;
  s.playlistRow = r;
  if (clickedIn(L.play)) {  // NOLINT(bugprone-branch-clone): so does a double-click on the row
    playQueueRow(s, r);
  } else if (clickedIn(L.move)) {
    const bool down = IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT);
    moveQueueRow(s, r, down ? +1 : -1);
    return true;
  } else if (clickedIn(L.remove)) {
    removeFromPlaylist(s);
    return true;
  } else if (rowClick(s, r, true)) {
    playQueueRow(s, r);
  }
  return false;
}

// The `visible` rows of the shown playlist from queueScroll on.
void drawQueueRows(PlayerState& s, Rectangle panel, std::uint64_t shown, std::uint64_t visible) {
  const std::uint64_t e = s.playlists[shown].items.size();
  const bool playingShown = s.sourceIsPlaylist && s.currentPlaylist == s.shownPlaylist;
  for (std::uint64_t r = s.queueScroll, k = 0; r < e && k < visible; ++r, ++k) {
    const std::string path = s.playlists[shown].items[r];
    const QueueRowLayout L = queueRowLayout(panel, static_cast<int>(k));
    const bool current = playingShown && s.currentItem == r;
    drawQueueRowBack(s, L, r, current, path);
    drawQueueRowTexts(s, L, r, current, path);
    if (queueRowActions(s, L, r)) break;
  }
}

// CLEAR QUEUE, SAVE AS PLAYLIST and SHUFFLE along the panel's bottom.
void drawQueueButtons(PlayerState& s, const PlaylistsLayout& q) {
  if (drawChipButton("CLEAR QUEUE", q.clear, kWhite, false)) clearShownPlaylist(s);
  if (drawChipButton("SAVE AS PLAYLIST", q.saveAs, kWhite, false) && !savePlayerState(s)) {
    setPlayerStatus(s, "playlist save failed");
  }
  if (drawChipButton("SHUFFLE", q.shuffle, kRose, s.shuffle)) {
    s.shuffle = !s.shuffle;
    setPlayerStatus(s, s.shuffle ? "shuffle on" : "shuffle off");
  }
}

}  // namespace

void drawLibraryPanel(PlayerState& s, Rectangle panel) {
  const int PX = int(panel.x), PY = int(panel.y), PW = int(panel.width), PH = int(panel.height);
  panelFrame(panel, "LIBRARY");
  const LibraryColumns columns = libraryColumns(panel);
  drawLibraryHeadings(s, columns, PY);

  const std::uint64_t V = std::max((PH - 134) / 52, 1);
  const std::uint64_t n = s.searchHits.size();
  if (n == 0) {
    drawPTextFit(s.searchDirty ? "Searching library..."
                               : "No results found. Try indexing or clearing the search.",
                 PX + 14, PY + 112, PW - 28, 13, kSlate);
    return;
  }
  s.libraryScroll = ui::clampScroll(s.libraryScroll, n, V);
  s.libraryScroll = ui::wheelScrollOver(panel, s.libraryScroll, n, V);

  for (std::uint64_t r = s.libraryScroll, k = 0; r < n && k < V; ++r, ++k) {
    drawLibraryRow(s, columns, r, PY + 98 + 52 * static_cast<int>(k));
  }
}

void drawPlaylistsPanel(PlayerState& s, Rectangle panel, const PlaylistsLayout& q) {
  panelFrame(panel, "PLAYLISTS & QUEUE");
  drawPlaylistTabs(s, q);
  if (q.plusShown && drawChipButton("+", q.plus, kWhite, false)) createPlaylist(s);
  if (s.playlists.empty()) return;
  const float textRoom = panel.x + panel.width - 14 - q.empty.x;
  const std::uint64_t shown = shownPlaylistIndex(s);
  const std::uint64_t e = s.playlists[shown].items.size();
  drawPTextFit(strCat("UP NEXT  -  ", e, " items"), q.upNext.x, q.upNext.y,
               panel.x + panel.width - 14 - q.upNext.x, 13, kDark);
  if (e == 0) {
    drawPTextFit("Add items from the library or paste a path above.", q.empty.x, q.empty.y,
                 textRoom, 13, kSlate);
    return;
  }
  if (q.rowsShown == 0) {
    drawPTextFit("Queue is ready.", q.empty.x, q.empty.y, textRoom, 13, kSlate);
  } else {
    const std::uint64_t VQ = q.rowsShown;
    s.queueScroll = ui::clampScroll(s.queueScroll, e, VQ);
    s.queueScroll = ui::wheelScrollOver(panel, s.queueScroll, e, VQ);
    drawQueueRows(s, panel, shown, VQ);
  }
  drawQueueButtons(s, q);
}

}  // namespace orrindal::ptab
