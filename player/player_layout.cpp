// The Player tab's layout (see player_layout.h).
#include "player/player_layout.h"

#include <algorithm>
#include <string>

#include "player/player_widgets.h"
#include "ui/text_fit.h"

namespace orrindal::ptab {

namespace {

Rectangle rect(int x, int y, int w, int h) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
          static_cast<float>(h)};
}

// currentIndex is clamped to the last index; the result is nullptr only when there are no indexes.
const LibraryIndex* currentIndexOf(const PlayerState& s) {
  if (s.libraryIndexes.empty()) return nullptr;
  return &s.libraryIndexes[std::min<std::uint64_t>(s.currentIndex, s.libraryIndexes.size() - 1)];
}

// The index block's chips from the name chip to the end of the VIDEO filter.
int indexBlockWidth() {
  // Matches headerLayout: the filters start 348 plus the SHOW label's width from IX, each filter
  // chip is its label plus 28, and the two chips are 22 apart.
  const int show = static_cast<int>(measurePText("SHOW", 13));
  const int audio = static_cast<int>(measurePText("AUDIO", 13)) + 28;
  const int video = static_cast<int>(measurePText("VIDEO", 13)) + 28;
  return 348 + show + audio + 22 + video;
}

bool addBoxShown(const PlayerState& s) { return s.addPathFocused || !s.addPathText.empty(); }

// The folder rows the header leaves room for: the folders of the current index, 1 to 3.
int folderRowsFor(const PlayerState& s) {
  // An index without folders, or no index at all, still reserves one row. More than three folders
  // reserve three, the most rows folderRows lays out.
  const LibraryIndex* index = currentIndexOf(s);
  const std::size_t roots = index ? index->roots.size() : 0;
  return std::clamp<int>(static_cast<int>(std::min<std::size_t>(roots, 3)), 1, 3);
}

// Whether the wide arrangement fits the tab: the scan row and the index block end inside the
// panel.
bool wideHeaderFits(int W) {
  // This is headerLayout's wide arithmetic, checked when W is not below kCompactBelow. For
  // example, W = 1600 gives SW = 536, IX = 900 and right = 1558; the scan row ends at 900 + 484 =
  // 1384, and the index block must also end by 1558.
  if (W < kCompactBelow) return false;
  constexpr int cw = 122;
  const int SW = std::max(360, W - 2 * cw - 820);
  const int IX = 82 + 2 * cw + SW + 38;  // from X
  const int right = W - 18 - 24;
  return IX + 190 + 12 + 200 + 12 + 70 <= right && IX + indexBlockWidth() <= right;
}

}  // namespace

// ---- header ----

int headerHeightFor(const PlayerState& s, int W) {
  // The height is the largest of a base, a folder-row estimate, and the real bottom of the add
  // control. For example, wide with one folder row and neither rename nor add box: a = 224, b =
  // 258 + 34 = 292, and the add control ends at 256 + 36 = 292.
  const bool compact = !wideHeaderFits(W);
  int a = compact ? 260 : 224;
  if (addBoxShown(s) || s.renameFocused) a += 60;
  const int r = folderRowsFor(s);
  const int b = (compact ? 302 : 258) + (s.renameFocused ? 24 : 0) + 34 * r;
  // What the rows need: the add control below the folder rows, 18 above the panel's bottom.
  const HeaderLayout h = headerLayout(s, 0, 0, W);
  const Rectangle add = addControl(h, r, addBoxShown(s));
  const int need = static_cast<int>(add.y + add.height);
  return std::max({a, b, need});
}

// Positions are absolute from X and Y. PH and the panel's height stay 0 here; playerLayout fills
// them in, and headerHeightFor itself calls this at the origin.
HeaderLayout headerLayout(const PlayerState& s, int X, int Y, int W) {
  HeaderLayout h;
  h.X = X;
  h.Y = Y;
  h.W = W;
  h.compact = !wideHeaderFits(W);
  const bool compact = h.compact;
  const int R = X + W;
  h.cw = compact ? 138 : 122;
  const int cw = h.cw;
  h.right = static_cast<float>(R - 18 - 24);
  h.files = rect(X + 42, Y + 66, cw, 62);
  h.libraries = rect(X + 54 + cw, Y + 66, cw, 62);
  const int SX = X + 82 + 2 * cw;
  // Compact, the search box ends 36 pixels before the right edge; wide, it leaves 820 pixels on
  // its right for the scan buttons and the index block.
  const int SW = compact ? std::max(280, W - 2 * cw - 118) : std::max(360, W - 2 * cw - 820);
  h.searchTitle = {float(SX), float(Y + 42)};
  h.search = rect(SX, Y + 64, SW, 54);
  h.searchChip = rect(SX + SW - 48, Y + 74, 34, 34);

  // Compact, the scan row drops under the search box at its left edge; wide, it sits beside it, 38
  // pixels to the right.
  const int bx = compact ? SX : SX + SW + 38;
  const int by = compact ? Y + 126 : Y + 58;
  h.scan = rect(bx, by, compact ? 150 : 190, 42);
  const int bx2 = bx + (compact ? 150 : 190) + 12;
  h.reindex = rect(bx2, by, compact ? 150 : 200, 42);
  const int bx3 = bx2 + (compact ? 150 : 200) + 12;
  h.save = rect(bx3, by, compact ? 54 : 70, 42);

  // Compact, the index block starts at the left under the scan row; wide, it lines up under the
  // scan buttons.
  h.IX = compact ? X + 42 : SX + SW + 38;
  h.IY = compact ? Y + 170 : Y + 126;
  const int IX = h.IX, IY = h.IY;
  // Wide, the index line sits under the search box left of the index block; compact, the scan
  // buttons take that place, so it goes right of the folders' title.
  if (compact) {
    h.indexLine = {float(SX), float(IY + 54)};
  } else {
    h.indexLine = {float(SX), float(Y + 128)};
  }
  h.indexLineRight = compact ? h.right : static_cast<float>(IX - 12);
  h.indexTitle = {float(IX), float(IY)};
  h.nameChip = rect(IX, IY + 18, 120, 30);
  h.newIndex = rect(IX + 128, IY + 18, 30, 30);
  h.prevIndex = rect(IX + 164, IY + 18, 28, 30);
  h.nextIndex = rect(IX + 198, IY + 18, 28, 30);
  h.deleteIndex = rect(IX + 232, IY + 18, 74, 30);
  h.show = {float(IX + 334), float(IY + 26)};
  h.filtersX = IX + 348 + static_cast<int>(measurePText("SHOW", 13));
  // BW runs to 18 pixels before the right edge and is never less than 220.
  h.BW = std::max(R - IX, 238) - 18;
  h.renameShown = s.renameFocused;
  // The rename box's label takes the folders' title row while it shows.
  h.foldersTitleShown = !h.renameShown;
  h.foldersTitle = {float(IX), float(IY + 54)};
  h.rename = rect(IX, IY + 74, std::min(h.BW, 280), 34);
  // While the rename box shows, the folder rows start 46 pixels lower.
  h.folderTop = h.renameShown ? IY + 120 : IY + 74;
  h.folderRows = folderRowsFor(s);
  h.PH = 0;
  h.panel = rect(X + 18, Y + 18, W - 36, 0);
  return h;
}

// Each chip needs its width plus 88 for its two buttons, and the next chip starts 10 pixels later.
// A chip that would pass IX + BW wraps, except the first of a row, which stays even when too wide.
// A wrap past the third row sets the "more" marker, and rows stays 3. For example, BW 400 with
// widths of 100 puts two chips on the first row and one on the second.
FolderRows folderRows(std::span<const int> chipWidths, int IX, int top, int BW) {
  FolderRows out;
  int x = IX, row = 0;
  for (std::size_t i = 0; i < chipWidths.size(); ++i) {
    const int cwid = chipWidths[i];
    if (x != IX && x + cwid + 88 > IX + BW) {
      if (row == 2) {
        out.more = true;
        out.moreAt = {float(IX), float(top + 34 * row + 41)};
        break;
      }
      ++row;
      x = IX;
    }
    const int ry = top + 34 * row;
    out.chips.push_back(
        {rect(x, ry, cwid, 28), rect(x + cwid + 6, ry, 46, 28), rect(x + cwid + 58, ry, 30, 28)});
    x += cwid + 98;
  }
  out.rows = row + 1;
  return out;
}

Rectangle addControl(const HeaderLayout& h, int rows, bool boxShown) {
  // The control sits 22 pixels below the last folder row; the open box may be wider (up to 440)
  // and is 2 pixels shorter than the button.
  const int ay = h.folderTop + 34 * rows + 22;
  return boxShown ? rect(h.IX, ay, std::min(h.BW, 440), 34)
                  : rect(h.IX, ay, std::min(h.BW, 280), 36);
}

// ---- now-playing card ----

CardLayout cardLayout(int X, int CT, int W) {
  // CT is the card's top. CH is the height playerLayout uses to place the panels below. Narrow
  // puts the transport and the control row under the art; otherwise they sit right-aligned beside
  // the texts.
  CardLayout c;
  const int R = X + W;
  c.CT = CT;
  c.compact = W < kCompactBelow;
  c.narrow = W < kNarrowCardBelow;
  const bool compact = c.compact;
  const float cardRight = static_cast<float>(R - 18 - 24);
  c.TX = compact ? X + 274 : X + 332;
  const int art = compact ? 196 : 248;
  c.art = rect(X + 48, CT + 34, art, art);
  c.titleSize = compact ? 25 : 34;
  c.detailsSize = compact ? 13 : 16;
  c.tag = {float(c.TX), float(CT + 36)};
  c.title = {float(c.TX), float(CT + 88)};
  c.details = {float(c.TX), float(CT + 128)};
  c.path = {float(c.TX), float(CT + 154)};
  c.placeholder = {float(c.TX), float(CT + 98)};
  if (c.narrow) {
    // The item's texts beside the art; the buttons in rows below it.
    c.titleRight = c.detailsRight = cardRight;
    const int TY = CT + 250;
    const int G = X + 42;
    c.prev = rect(G, TY + 6, 64, 58);
    c.play = rect(G + 78, TY, 116, 70);
    c.next = rect(G + 214, TY + 6, 64, 58);
    // The slider starts after the next button or 430 pixels before the right edge, whichever is
    // further right, and is shortened to end at cardRight.
    c.volumeX = std::max(G + 302, R - 430);
    c.volumeY = TY + 24;
    c.volumeW = std::min(352, static_cast<int>(cardRight) - c.volumeX);
    const int Y2 = TY + 90;
    c.fullscreen = rect(G, Y2, 42, 42);
    c.plus = rect(G + 56, Y2, 42, 42);
    c.addQueue = rect(G + 110, Y2, 188, 48);
    c.mix = rect(G + 310, Y2, 72, 48);
    c.speedIcon = rect(G + 394, Y2, 44, 48);
    c.speedBox = rect(G + 446, Y2, 70, 48);
    c.speedMenu = rect(G + 300, Y2 + 56, 216, 154);
    c.wave = rect(X + 42, Y2 + 72, W - 84, 100);
    // For example, the wave ends at CT + 512 here, so CH = 536 with the 24-pixel margin.
    c.CH = Y2 + 72 + 100 + 24 - CT;
  } else {
    // L is the transport's left edge: 430 pixels before the right edge when compact, 660 when
    // wide.
    const int L = compact ? R - 430 : R - 660;
    const int TY = compact ? CT + 34 : CT + 52;
    const int Y2 = compact ? CT + 114 : CT + 150;
    // The texts stop before the transport (their rows share its height) and, compact, before
    // the queue row that starts beside the details.
    c.titleRight = static_cast<float>(L - 18);
    // Compact, the details stop 12 pixels before the fullscreen button, where the control row
    // begins.
    c.detailsRight = compact ? static_cast<float>(R - 534 - 12) : static_cast<float>(L - 18);
    if (compact) {
      c.prev = rect(L, TY + 6, 64, 58);
      c.play = rect(L + 78, TY, 116, 70);
      c.next = rect(L + 214, TY + 6, 64, 58);
    } else {
      c.prev = rect(L, TY, 84, 70);
      c.play = rect(L + 106, TY, 142, 86);
      c.next = rect(L + 274, TY, 84, 70);
    }
    c.fullscreen = rect(R - 534, Y2, 42, 42);
    c.plus = rect(R - 478, Y2, 42, 42);
    c.addQueue = rect(R - 424, Y2, 188, 48);
    c.mix = rect(R - 224, Y2, 72, 48);
    c.speedIcon = rect(R - 140, Y2, 44, 48);
    c.speedBox = rect(R - 88, Y2, 70, 48);
    c.speedMenu = rect(R - 234, Y2 + 56, 216, 154);
    if (compact) {
      c.volumeX = R - 430;
      c.volumeY = CT + 190;
      c.volumeW = 352;
      c.wave = rect(X + 42, CT + 236, W - 84, 100);
    } else {
      c.volumeX = R - 474;
      c.volumeY = CT + 24;
      c.volumeW = 396;
      c.wave = rect(X + 332, CT + 206, W - 392, 100);
    }
    c.CH = compact ? 360 : 324;
  }
  c.card = rect(X + 18, CT, W - 36, c.CH);
  return c;
}

// ---- playlists and queue ----

int playlistTabWidth(float nameWidth) {
  // Names under 51 pixels wide get the minimum of 108; longer ones get name width plus 58, up to
  // 168. For example, a width of 80 gives 138.
  return nameWidth < 51 ? 108 : std::min(static_cast<int>(nameWidth) + 58, 168);
}

PlaylistsLayout playlistsLayout(Rectangle panel, std::span<const int> tabWidths) {
  const int QX = int(panel.x), QY = int(panel.y), QW = int(panel.width), QH = int(panel.height);
  PlaylistsLayout q;
  int x = QX + 14;
  for (const int w : tabWidths) {
    // A tab that does not fit is still pushed, with width 0, so tabs stays aligned with playlists.
    // x does not advance, so a later, narrower tab can still take the same place.
    if (x + w > QX + QW - 14) {
      q.tabs.push_back(rect(x, QY + 42, 0, 36));
      continue;
    }
    q.tabs.push_back(rect(x, QY + 42, w, 36));
    x += w + 10;
  }
  // The new-playlist button shows only with 74 pixels to spare after the last placed tab.
  q.plusShown = QX + QW - 14 >= x + 74;
  q.plus = rect(x, QY + 42, 58, 36);
  q.upNext = {float(QX + 28), float(QY + 94)};
  q.empty = {float(QX + 14), float(QY + 130)};
  // Each row takes 58 pixels of what remains after 180 for the title and buttons. For example, QH
  // 400 gives 220 / 58 = 3 rows.
  q.rowsShown = QH < 238 ? 0 : static_cast<std::uint64_t>(std::max((QH - 180) / 58, 0));
  const int by = QY + QH - 52;
  q.clear = rect(QX + 18, by, 162, 38);
  q.saveAs = rect(QX + QW - 388, by, 218, 38);
  q.shuffle = rect(QX + QW - 152, by, 126, 38);
  return q;
}

QueueRowLayout queueRowLayout(Rectangle panel, int k) {
  const int QX = int(panel.x), QY = int(panel.y), QW = int(panel.width);
  // Row k starts 120 pixels below the panel top, at the same 58-pixel pitch rowsShown counts with.
  const int RY = QY + 120 + 58 * k;
  QueueRowLayout r;
  r.row = rect(QX + 10, RY, QW - 20, 54);
  r.marker = {float(QX + 27), float(RY + 19)};
  r.number = {float(QX + 70), float(RY + 15)};
  r.art = rect(QX + 106, RY + 8, 38, 38);
  r.name = {float(QX + 154), float(RY + 9)};
  r.path = {float(QX + 154), float(RY + 31)};
  r.duration = {float(QX + QW - 206), float(RY + 16)};
  r.textRight = float(QX + QW - 206) - 12;
  r.play = rect(QX + QW - 92, RY + 8, 24, 24);
  r.move = rect(QX + QW - 62, RY + 8, 22, 22);
  r.remove = rect(QX + QW - 32, RY + 8, 22, 22);
  return r;
}

// ---- the whole tab ----

namespace {

// The lower area the two panels need: the library table's five rows (and, stacked, as much for
// the playlists panel), with the 60 pixels below them.
int lowerAreaNeeded(int W) {
  // For example, side by side the area must be the table height plus 60, because the panels get A
  // - 60.
  const int table = 134 + 52 * kLibraryRowsShown;
  // Side by side both panels are A - 60 high; stacked the library gets A / 2 - 37.
  return W >= kSideBySideFrom ? table + 60 : 2 * (table + 37);
}

}  // namespace

float playerContentHeight(const PlayerState& s, Rectangle tab) {
  const int W = static_cast<int>(tab.width);
  const int PH = headerHeightFor(s, W);
  // The card's height depends only on W, so it is measured at the origin.
  const int CH = cardLayout(0, 0, W).CH;
  return std::max(tab.height, static_cast<float>(PH + CH + 36 + lowerAreaNeeded(W)));
}

BarLayout barLayout(const PlayerState& s, Rectangle tab) {
  BarLayout b;
  const int X = static_cast<int>(tab.x), Y = static_cast<int>(tab.y);
  const int W = static_cast<int>(tab.width), H = static_cast<int>(tab.height);
  const int R = X + W;
  b.bar = rect(X, Y + H - 42, W, 42);
  const std::string count = std::to_string(s.libraryPaths.size()) + " items indexed";
  const int countEnd = X + 252 + static_cast<int>(measurePText(count, 14));
  // The slider keeps clear of the count; the fixed output labels give way when it must move.
  b.volumeX = std::max(R - 586, countEnd + 24);
  b.outputShown = b.volumeX + 170 + 12 <= R - 310;
  b.countRight = static_cast<float>(b.volumeX - 12);
  // The panels above end where the strip starts, their 5-pixel shadows below them.
  b.status = {float(X + 28), float(Y + H - kFooter + 6)};
  return b;
}

PlayerLayout playerLayout(const PlayerState& s, Rectangle tab) {
  PlayerLayout l;
  l.X = static_cast<int>(tab.x);
  l.Y = static_cast<int>(tab.y);
  l.W = static_cast<int>(tab.width);
  l.H = static_cast<int>(tab.height);
  const int X = l.X, Y = l.Y, W = l.W, H = l.H;
  l.header = headerLayout(s, X, Y, W);
  // headerLayout leaves PH at 0; PH and the panel are filled in here once the height is known.
  l.header.PH = headerHeightFor(s, W);
  l.header.panel = rect(X + 18, Y + 18, W - 36, l.header.PH);
  const int PH = l.header.PH;
  l.card = cardLayout(X, Y + 18 + PH, W);
  const int CH = l.card.CH;
  const int LT = Y + PH + CH + 36;
  // A is the tab height left after the header, the card and 36 pixels of spacing.
  const int A = H - PH - CH - 36;
  if (W >= kSideBySideFrom) {
    // Side by side, the two panels sit 12 pixels apart.
    l.library = rect(X + 18, LT, W / 2 - 33, A - 60);
    l.playlists = rect(X + W / 2 - 3, LT, W - W / 2 - 33, A - 60);
  } else {
    // Stacked, the playlists panel starts 14 pixels below the library panel and ends at LT + A -
    // 60, the same bottom as side by side.
    const int half = A / 2 - 37;
    l.library = rect(X + 18, LT, W - 36, half);
    l.playlists = rect(X + 18, LT + half + 14, W - 36, A - half - 74);
  }
  std::vector<int> tabWidths;
  tabWidths.reserve(s.playlists.size());
  for (const Playlist& p : s.playlists) {
    tabWidths.push_back(playlistTabWidth(measurePText(ui::cutBytes(p.name, 16), 13)));
  }
  l.queue = playlistsLayout(l.playlists, tabWidths);
  l.bar = barLayout(s, tab);
  return l;
}

ui::LayoutItems playerControls(const PlayerLayout& l) {
  const HeaderLayout& h = l.header;
  const CardLayout& c = l.card;
  ui::LayoutItems items{
      {"header", h.panel}, {"card", c.card}, {"library", l.library}, {"playlists", l.playlists}};
  // These numbers are the positions of the first four items above, and serve as the parent index
  // of each later item.
  const int header = 0, card = 1, playlists = 3;
  for (const auto& [name, r] :
       {std::pair{"Indexed Files", h.files}, std::pair{"Libraries", h.libraries},
        std::pair{"search", h.search}, std::pair{"SCAN", h.scan}, std::pair{"REINDEX", h.reindex},
        std::pair{"SAVE", h.save}, std::pair{"index name", h.nameChip},
        std::pair{"new index", h.newIndex}, std::pair{"<", h.prevIndex},
        std::pair{">", h.nextIndex}, std::pair{"DELETE", h.deleteIndex}}) {
    items.push_back({name, r, header});
  }
  // The filter area ends where indexBlockWidth's sum ends: the AUDIO chip, a 22-pixel gap and the
  // VIDEO chip.
  const float filtersEnd = static_cast<float>(h.filtersX) + measurePText("AUDIO", 13) + 28 + 22 +
                           measurePText("VIDEO", 13) + 28;
  items.push_back({"filters",
                   {static_cast<float>(h.filtersX), h.nameChip.y,
                    filtersEnd - static_cast<float>(h.filtersX), 30},
                   header});
  if (h.renameShown) items.push_back({"rename", h.rename, header});
  // The add control is listed in its button form even while the box shows.
  items.push_back({"add folder", addControl(h, h.folderRows, false), header});
  for (const auto& [name, r] :
       {std::pair{"art", c.art}, std::pair{"previous", c.prev}, std::pair{"play", c.play},
        std::pair{"next", c.next}, std::pair{"fullscreen", c.fullscreen}, std::pair{"plus", c.plus},
        std::pair{"ADD TO QUEUE", c.addQueue}, std::pair{"Mix", c.mix},
        std::pair{"speed icon", c.speedIcon}, std::pair{"speed box", c.speedBox},
        std::pair{"waveform", c.wave}}) {
    items.push_back({name, r, card});
  }
  items.push_back({"volume",
                   {static_cast<float>(c.volumeX), static_cast<float>(c.volumeY - 1),
                    static_cast<float>(c.volumeW), 28},
                   card});
  const PlaylistsLayout& q = l.queue;
  for (const Rectangle& t : q.tabs) {
    // Tabs squeezed to zero width are left out.
    if (t.width > 0) items.push_back({"playlist tab", t, playlists});
  }
  if (q.plusShown) items.push_back({"new playlist", q.plus, playlists});
  // The first queue row stands for the rest: they repeat it 58 pixels apart.
  if (q.rowsShown > 0) {
    const QueueRowLayout row = queueRowLayout(l.playlists, 0);
    const int first = static_cast<int>(items.size());
    items.push_back({"queue row", row.row, playlists});
    // The row's own controls take the row item's index as their parent.
    items.push_back({"queue art", row.art, first});
    items.push_back({"queue play", row.play, first});
    items.push_back({"queue move", row.move, first});
    items.push_back({"queue remove", row.remove, first});
    items.push_back({"CLEAR QUEUE", q.clear, playlists});
    items.push_back({"SAVE AS PLAYLIST", q.saveAs, playlists});
    items.push_back({"SHUFFLE", q.shuffle, playlists});
  }
  return items;
}

}  // namespace orrindal::ptab
