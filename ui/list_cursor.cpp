// The scrolling rule of lists and views (see list_cursor.h).
#include "ui/list_cursor.h"

namespace orrindal::ui {

// Without a count to keep to, a row above the view becomes the first row and a row below it
// becomes the last one shown; for example first 0, visible 5, index 7 gives 3, showing rows 3 to
// 7.
std::uint64_t followIndex(std::uint64_t first, std::uint64_t index, std::uint64_t visible) {
  // A view of 0 rows is treated as 1, so the row still lands in view and index - visible + 1 stays
  // at most index.
  if (visible == 0) visible = 1;
  if (index < first) return index;
  if (index >= first + visible) return index - visible + 1;
  return first;
}

std::uint64_t followIndex(std::uint64_t first, std::uint64_t index, std::uint64_t count,
                          std::uint64_t visible) {
  if (visible == 0) visible = 1;
  // Following alone can leave empty slots after a list shrank; the clamp pulls it back, so count 4
  // and visible 5 give 0.
  return clampScroll(followIndex(first, index, visible), count, visible);
}

std::uint64_t wheelScroll(std::uint64_t first, int notches, std::uint64_t count,
                          std::uint64_t visible) {
  // One row per call whatever the notch count; scrolling down stops once the last row is the last
  // one shown.
  if (notches > 0 && first > 0) return first - 1;
  if (notches < 0 && first + visible < count) return first + 1;
  return first;
}

std::uint64_t clampScroll(std::uint64_t first, std::uint64_t count, std::uint64_t visible) {
  if (visible >= count) return 0;
  // For example count 10, visible 4, first 8 gives 6, so rows 6 to 9 fill the view.
  return first + visible > count ? count - visible : first;
}

bool ListCursor::selectUp() {
  if (selected == 0) return false;
  --selected;
  return true;
}

bool ListCursor::selectDown(std::uint64_t count) {
  if (selected + 1 >= count) return false;
  ++selected;
  return true;
}

void ListCursor::up(std::uint64_t count, std::uint64_t visible) {
  selectUp();
  follow(count, visible);
}

void ListCursor::down(std::uint64_t count, std::uint64_t visible) {
  selectDown(count);
  follow(count, visible);
}

void ListCursor::pageUp(std::uint64_t count, std::uint64_t visible) {
  // Compared before subtracting, so the unsigned selection never wraps below 0.
  selected = selected > visible ? selected - visible : 0;
  follow(count, visible);
}

void ListCursor::pageDown(std::uint64_t count, std::uint64_t visible) {
  // An empty list has no last row, and count - 1 would wrap.
  if (count == 0) return;
  selected = selected + visible < count ? selected + visible : count - 1;
  follow(count, visible);
}

}  // namespace orrindal::ui
