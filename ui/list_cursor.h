// The one scrolling rule of every list and text view: a selected row and the first visible row,
// moved by the keys (up, down, a page) and the wheel, the view following the selection. Rows are
// counted from 0; `visible` is how many rows the view shows (at least 1 where it matters).
//
// A list never shows empty slots below its last row while rows above its first are hidden (a
// view that grew, a list that shrank): following the selection also scrolls such a list back.
#pragma once

#include <cstdint>

namespace orrindal::ui {

// The first visible row of a list of `count` rows that keeps row `index` in view: `first` when
// it already is, else the nearest first row that shows it (at the top when above, at the bottom
// when below); then pulled back as far as the view has empty slots below the last row.
std::uint64_t followIndex(std::uint64_t first, std::uint64_t index, std::uint64_t count,
                          std::uint64_t visible);
// The same for a view whose rows have no end to keep to (the columns of a text): only following.
std::uint64_t followIndex(std::uint64_t first, std::uint64_t index, std::uint64_t visible);
// `first` moved one row by a wheel notch (+1 up, -1 down, 0 none) without leaving rows of a
// list of `count` rows unused at the end.
std::uint64_t wheelScroll(std::uint64_t first, int notches, std::uint64_t count,
                          std::uint64_t visible);
// `first` pulled back so that the view shows no empty rows after the last while the list has
// more rows than fit, and 0 when it all fits.
std::uint64_t clampScroll(std::uint64_t first, std::uint64_t count, std::uint64_t visible);

struct ListCursor {
  std::uint64_t selected = 0;  // the chosen row
  std::uint64_t first = 0;     // the first visible row

  // One row up (none above the first row) or down (none past the last of `count` rows), the
  // view left as it is; true when the selection moved. For a list whose keys are read before the
  // frame lays it out: follow() when it is drawn.
  bool selectUp();
  bool selectDown(std::uint64_t count);
  // One row up or down; the view follows.
  void up(std::uint64_t count, std::uint64_t visible);
  void down(std::uint64_t count, std::uint64_t visible);
  // A page (`visible` rows) up or down, stopping at the first or last row; the view follows.
  void pageUp(std::uint64_t count, std::uint64_t visible);
  void pageDown(std::uint64_t count, std::uint64_t visible);
  // Keeps the selected row in view, with no empty slots below the last row while rows above the
  // first are hidden.
  void follow(std::uint64_t count, std::uint64_t visible) {
    first = followIndex(first, selected, count, visible);
  }
  // The first and the selected row back to the top.
  void reset() { selected = first = 0; }
};

}  // namespace orrindal::ui
