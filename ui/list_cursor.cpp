// The scrolling rule of lists and views (see list_cursor.h).
#include "ui/list_cursor.h"

namespace orrindal::ui {

std::uint64_t followIndex(std::uint64_t first, std::uint64_t index, std::uint64_t visible) {
  if (index < first) return index;
  if (index >= first + visible) return index - visible + 1;
  return first;
}

std::uint64_t wheelScroll(std::uint64_t first, int notches, std::uint64_t count,
                          std::uint64_t visible) {
  if (notches > 0 && first > 0) return first - 1;
  if (notches < 0 && first + visible < count) return first + 1;
  return first;
}

std::uint64_t clampScroll(std::uint64_t first, std::uint64_t count, std::uint64_t visible) {
  if (visible >= count) return 0;
  return first + visible > count ? count - visible : first;
}

void ListCursor::up(std::uint64_t visible) {
  if (selected == 0) return;
  --selected;
  follow(visible);
}

void ListCursor::down(std::uint64_t count, std::uint64_t visible) {
  if (selected + 1 >= count) return;
  ++selected;
  follow(visible);
}

void ListCursor::pageUp(std::uint64_t visible) {
  selected = selected > visible ? selected - visible : 0;
  follow(visible);
}

void ListCursor::pageDown(std::uint64_t count, std::uint64_t visible) {
  if (count == 0) return;
  selected = selected + visible < count ? selected + visible : count - 1;
  follow(visible);
}

}  // namespace orrindal::ui
