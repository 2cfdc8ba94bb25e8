// The library table and the playlists and queue panel of the Player tab.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/log.h"
#include "player/playback.h"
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
  if (auto i = indexOfPath(s.libraryPaths, path); i && *i < s.libraryDurations.size()) d = s.libraryDurations[*i];
  return d > 0 ? formatClock(d) : std::string("--:--");
}

// A row click: true when it completes a double click on the same row of the same list.
bool rowClick(PlayerState& s, std::uint64_t row, bool inQueue) {
  const double now = GetTime();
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

}  // namespace

void drawLibraryPanel(PlayerState& s, Rectangle panel) {
  const int PX = int(panel.x), PY = int(panel.y), PW = int(panel.width), PH = int(panel.height);
  panelFrame(panel, "LIBRARY");
  drawPTextFit(strCat(s.libraryPaths.size(), s.searchDirty ? " items / searching..." : " items"), PX + 14,
               PY + 34, PW - 28, 14, kDark);
  const bool wide = PW >= 700;
  drawPText(wide ? "Name / File path" : "Name", PX + 70, PY + 72, 13, kDark);
  if (wide) drawPText("Type", PX + PW - 440, PY + 72, 13, kDark);
  const int durX = wide ? PX + PW - 326 : PX + PW - 330;
  drawPText("Duration", durX, PY + 72, 13, kDark);
  drawPText("Modified", PX + PW - 210, PY + 72, 13, kDark);

  const std::uint64_t V = std::max((PH - 134) / 52, 1);
  const std::uint64_t n = s.searchHits.size();
  if (n == 0) {
    drawPTextFit(s.searchDirty ? "Searching library..." : "No results found. Try indexing or clearing the search.",
                 PX + 14, PY + 112, PW - 28, 13, kSlate);
    return;
  }
  s.libraryScroll = ui::clampScroll(s.libraryScroll, n, V);
  s.libraryScroll = ui::wheelScrollOver(panel, s.libraryScroll, n, V);

  const std::size_t nameCut = std::max((wide ? PW - 116 : PW - 360) / 9, 14);
  const std::size_t pathCut = std::max((PW - 520) / 8, 18);
  // Each text ends 12 pixels before the next column.
  const float nameRight = float(wide ? PX + PW - 440 : durX) - 12;
  const float durRight = float(PX + PW - 210) - 12;
  const float dateRight = float(PX + PW - 76) - 8;
  for (std::uint64_t r = s.libraryScroll, k = 0; r < n && k < V; ++r, ++k) {
    const int RY = PY + 98 + 52 * static_cast<int>(k);
    Rectangle rowRect{float(PX + 10), float(RY), float(PW - 20), 48};
    const std::uint64_t item = s.searchHits[r].item;
    if (item >= s.libraryPaths.size()) continue;
    const std::string path(s.libraryPaths[item]);
    const bool current = !s.sourceIsPlaylist && item == s.currentItem;
    if (current) {
      DrawRectangleRec(rowRect, kSun);
      DrawRectangleLinesEx(rowRect, 1, kSand);
      drawPText(">", PX + 28, RY + 17, 13, kNight);
    } else {
      DrawRectangleRec(rowRect, r == s.libraryRow ? kPeach : mouseIn(rowRect) ? kWhite : r % 2 ? kPaperLight : kPaper);
      DrawRectangleLinesEx(rowRect, 1, kSand);
      if (isVideoPath(path)) {
        drawPText("VID", PX + 20, RY + 18, 10, kRed);
      } else {
        drawTransportIcon(Icon::note, {float(PX + 22), float(RY + 14), 22, 22}, kRose);
      }
    }
    // The Parts' byte limits first, then whatever still runs into the next column cut with "...".
    drawPTextFit(ui::cutBytes(displayName(path), nameCut), PX + 70, RY + 8, nameRight - float(PX + 70), 14, kDark);
    drawPTextFit(ui::cutBytes(path, pathCut), PX + 70, RY + 29, nameRight - float(PX + 70), 11, kSlate);
    if (wide) drawPText(typeLabel(path), PX + PW - 440, RY + 11, 14, kDark);
    drawPTextFit(durationText(s, path, current), durX, RY + 11, durRight - float(durX), 14, kDark);
    drawPTextFit(modifiedText(path), PX + PW - 210, RY + 11, dateRight - float(PX + PW - 210), 14, kDark);
    Rectangle plus{float(PX + PW - 76), float(RY + 9), 24, 24};
    Rectangle play{float(PX + PW - 42), float(RY + 8), 28, 28};
    drawTransportIcon(Icon::plus, plus, mouseIn(plus) ? kEmber : kDark);
    drawTransportIcon(Icon::play, play, mouseIn(play) ? kBlue : kDark);
    if (!clickedIn(rowRect)) continue;
    s.libraryRow = r;
    if (mouseIn(plus)) {
      addSelectionToPlaylist(s);
    } else if (mouseIn(play)) {
      playLibraryRow(s, r);
    } else if (rowClick(s, r, false)) {
      playLibraryRow(s, r);
    }
  }
}

void drawPlaylistsPanel(PlayerState& s, Rectangle panel) {
  const int QX = int(panel.x), QY = int(panel.y), QW = int(panel.width), QH = int(panel.height);
  panelFrame(panel, "PLAYLISTS & QUEUE");
  int x = QX + 14;
  for (std::uint64_t i = 0; i < s.playlists.size(); ++i) {
    const Playlist& p = s.playlists[i];
    const std::string_view name = ui::cutBytes(p.name, 16);
    const float nw = measurePText(name, 13);
    const int w = nw < 51 ? 108 : std::min(static_cast<int>(nw) + 58, 168);
    if (x + w > QX + QW - 14) continue;
    Rectangle tab{float(x), float(QY + 42), float(w), 36};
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
    drawPTextFit(name, x + 16, QY + 53, float(w - 46), 13, kDark);
    DrawCircle(x + w - 20, QY + 60, 10, i == s.shownPlaylist ? kWhite : kPeach);
    const std::string count = std::to_string(p.items.size());
    drawPText(count, x + w - 20 - measurePText(count, 10) / 2, QY + 55, 10, kDark);
    if (clickedIn(tab)) {
      s.shownPlaylist = i;
      s.playlistRow = 0;
      s.queueScroll = 0;
    }
    x += w + 10;
  }
  if (QX + QW - 14 >= x + 74 && drawChipButton("+", x, QY + 42, 58, 36, kWhite, false)) {
    std::string name(trimBlanks(s.playlistNameText.view()));
    if (name.empty()) name = strCat("Playlist ", s.playlists.size() + 1);
    s.playlists.push_back(Playlist{name, {}});
    s.shownPlaylist = s.playlists.size() - 1;
    s.playlistRow = 0;
    s.queueScroll = 0;
    (void)savePlayerState(s);
    setPlayerStatus(s, "created playlist " + name);
  }
  if (s.playlists.empty()) return;
  const std::uint64_t shown = shownPlaylistIndex(s);
  const std::uint64_t e = s.playlists[shown].items.size();
  drawPTextFit(strCat("UP NEXT  -  ", e, " items"), QX + 28, QY + 94, QW - 42, 13, kDark);
  if (e == 0) {
    drawPTextFit("Add items from the library or paste a path above.", QX + 14, QY + 130, QW - 28, 13, kSlate);
    return;
  }
  if (QH < 238) {
    drawPTextFit("Queue is ready.", QX + 14, QY + 130, QW - 28, 13, kSlate);
  } else {
    const std::uint64_t VQ = static_cast<std::uint64_t>(std::max((QH - 180) / 58, 0));
    s.queueScroll = ui::clampScroll(s.queueScroll, e, VQ);
    s.queueScroll = ui::wheelScrollOver(panel, s.queueScroll, e, VQ);
    const bool playingShown = s.sourceIsPlaylist && s.currentPlaylist == s.shownPlaylist;
    const std::size_t nameCut = std::max((QW - 310) / 9, 12);
    const std::size_t pathCut = std::max((QW - 350) / 8, 18);
    // The name and the path end before the duration column.
    const float textRight = float(QX + QW - 206) - 12;
    for (std::uint64_t r = s.queueScroll, k = 0; r < e && k < VQ; ++r, ++k) {
      const std::string path = s.playlists[shown].items[r];
      const int RY = QY + 120 + 58 * static_cast<int>(k);
      Rectangle rowRect{float(QX + 10), float(RY), float(QW - 20), 54};
      const bool current = playingShown && s.currentItem == r;
      DrawRectangleRec(rowRect, current ? kSun : r == s.playlistRow ? kPeach : mouseIn(rowRect) ? kWhite
                                                                     : r % 2 ? kPaperLight : kPaper);
      DrawRectangleLinesEx(rowRect, 1, kInk);
      if (current) {
        drawPText(">", QX + 27, RY + 19, 13, kNight);
      } else if (isVideoPath(path)) {
        drawPText("VID", QX + 20, RY + 20, 10, kRed);
      } else {
        drawTransportIcon(Icon::note, {float(QX + 22), float(RY + 17), 22, 22}, kRose);
      }
      drawPText(std::to_string(r + 1), QX + 70, RY + 15, 13, kDark);
      std::string_view title = path;
      drawArtTile(s, &title, {float(QX + 106), float(RY + 8), 38, 38});
      drawPTextFit(ui::cutBytes(displayName(path), nameCut), QX + 154, RY + 9, textRight - float(QX + 154), 14, kDark);
      drawPTextFit(ui::cutBytes(path, pathCut), QX + 154, RY + 31, textRight - float(QX + 154), 11, kSlate);
      drawPText(durationText(s, path, current), QX + QW - 206, RY + 16, 13, kDark);
      Rectangle play{float(QX + QW - 92), float(RY + 8), 24, 24};
      Rectangle move{float(QX + QW - 62), float(RY + 8), 22, 22};
      Rectangle remove{float(QX + QW - 32), float(RY + 8), 22, 22};
      drawTransportIcon(Icon::play, play, mouseIn(play) ? kBlue : kDark);
      drawTransportIcon(Icon::moveUp, move, mouseIn(move) ? kEmber : kDark);
      drawTransportIcon(Icon::remove, remove, mouseIn(remove) ? kRed : kDark);
      if (!clickedIn(rowRect)) continue;
      s.playlistRow = r;
      if (mouseIn(play)) {
        playQueueRow(s, r);
      } else if (mouseIn(move)) {
        const bool down = IsKeyDown(KEY_LEFT_SHIFT) || IsKeyDown(KEY_RIGHT_SHIFT);
        moveQueueRow(s, r, down ? +1 : -1);
        break;
      } else if (mouseIn(remove)) {
        removeFromPlaylist(s);
        break;
      } else if (rowClick(s, r, true)) {
        playQueueRow(s, r);
      }
    }
  }
  const int by = QY + QH - 52;
  if (drawChipButton("CLEAR QUEUE", QX + 18, by, 162, 38, kWhite, false)) clearShownPlaylist(s);
  if (drawChipButton("SAVE AS PLAYLIST", QX + QW - 388, by, 218, 38, kWhite, false) && !savePlayerState(s)) {
    setPlayerStatus(s, "playlist save failed");
  }
  if (drawChipButton("SHUFFLE", QX + QW - 152, by, 126, 38, kRose, s.shuffle)) {
    s.shuffle = !s.shuffle;
    setPlayerStatus(s, s.shuffle ? "shuffle on" : "shuffle off");
  }
}

}  // namespace orrindal::ptab
