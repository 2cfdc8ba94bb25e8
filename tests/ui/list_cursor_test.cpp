// The scrolling rule of every list: following the selection, the wheel and the end of the list.
#include <gtest/gtest.h>

#include "ui/list_cursor.h"

namespace orrindal::ui {
namespace {

TEST(ListCursor, TheViewFollowsTheWheelAndTheEndOfTheList) {
  struct Follow {
    std::uint64_t first, index, visible, expect;
  } follows[] = {{5, 2, 10, 2}, {5, 5, 10, 5}, {5, 14, 10, 5}, {5, 15, 10, 6}, {0, 99, 20, 80}};
  for (const auto& c : follows) EXPECT_EQ(followIndex(c.first, c.index, c.visible), c.expect);

  struct Wheel {
    std::uint64_t first;
    int notches;
    std::uint64_t count, visible, expect;
  } wheels[] = {
      {0, +1, 30, 10, 0},  // nothing above the first row
      {3, +1, 30, 10, 2},   {3, -1, 30, 10, 4},
      {20, -1, 30, 10, 20},  // the last row is already at the bottom
      {0, -1, 5, 10, 0},     // everything fits
      {3, 0, 30, 10, 3},
  };
  for (const auto& c : wheels)
    EXPECT_EQ(wheelScroll(c.first, c.notches, c.count, c.visible), c.expect)
        << c.first << c.notches;

  struct Clamp {
    std::uint64_t first, count, visible, expect;
  } clamps[] = {{25, 30, 10, 20}, {5, 30, 10, 5}, {3, 8, 10, 0}, {0, 0, 4, 0}};
  for (const auto& c : clamps) EXPECT_EQ(clampScroll(c.first, c.count, c.visible), c.expect);

  // The keys' moves are the snippets window's (tests/listen); an empty list stays at the top.
  ListCursor empty;
  empty.down(0, 8);
  empty.pageDown(0, 8);
  empty.up(8);
  EXPECT_EQ(empty.selected, 0u);
  EXPECT_EQ(empty.first, 0u);
}

}  // namespace
}  // namespace orrindal::ui
