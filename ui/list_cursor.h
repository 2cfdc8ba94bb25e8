// The one scrolling rule of every list and text view: a selected row and the first visible row,
// moved by the keys (up, down, a page) and the wheel, the view following the selection. Rows are
// counted from 0; `visible` is how many rows the view shows (at least 1 where it matters).
#pragma once

#include <cstdint>

namespace orrindal::ui {

// The first visible row that keeps row `index` in view: `first` when it already is, else the
// nearest first row that shows it (at the top when above, at the bottom when below).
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

  // One row up (none above the first row); the view follows.
  void up(std::uint64_t visible);
  // One row down (none past the last of `count` rows); the view follows.
  void down(std::uint64_t count, std::uint64_t visible);
  // A page (`visible` rows) up or down, stopping at the first or last row; the view follows.
  void pageUp(std::uint64_t visible);
  void pageDown(std::uint64_t count, std::uint64_t visible);
  // Keeps the selected row in view.
  void follow(std::uint64_t visible) { first = followIndex(first, selected, visible); }
  // The first and the selected row back to the top.
  void reset() { selected = first = 0; }
};

}  // namespace orrindal::ui
