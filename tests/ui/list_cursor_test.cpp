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
  empty.up(0, 8);
  EXPECT_FALSE(empty.selectDown(0));
  EXPECT_FALSE(empty.selectUp());
  EXPECT_EQ(empty.selected, 0u);
  EXPECT_EQ(empty.first, 0u);
}

// Following the selection in a list never leaves empty slots below the last row while rows
// above the first are hidden: a view that grew (a wider window gives the list more rows) or a
// list that shrank scrolls back.
TEST(ListCursor, FollowingScrollsBackWhereTheViewWouldShowEmptySlots) {
  struct Case {
    const char* name;
    std::uint64_t first, selected, count, visible, expect;
  } cases[] = {
      {"the view grew: 7 rows fit in 7", 5, 6, 7, 7, 0},
      {"the view grew: 7 rows in 5", 5, 6, 7, 5, 2},
      {"the view grew, the selection near the top", 5, 5, 7, 6, 1},
      {"the list shrank under the view", 20, 22, 24, 10, 14},
      {"a full view stays", 3, 5, 20, 8, 3},
      {"the selection below the view", 0, 12, 20, 8, 5},
      {"the selection above the view", 9, 2, 20, 8, 2},
      {"the last row at the bottom stays", 12, 19, 20, 8, 12},
      {"one row fits", 4, 6, 7, 1, 6},
      {"an empty list", 3, 0, 0, 5, 0},
      {"no room given counts as one row", 0, 3, 7, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(followIndex(c.first, c.selected, c.count, c.visible), c.expect);
    ListCursor rows{c.selected, c.first};
    rows.follow(c.count, c.visible);
    EXPECT_EQ(rows.first, c.expect);
    EXPECT_EQ(rows.selected, c.selected);
  }

  // Moves without the view (keys read before the list is laid out), then the view follows.
  ListCursor rows{5, 5};
  EXPECT_TRUE(rows.selectDown(7));
  EXPECT_FALSE(rows.selectDown(7));  // the last row
  EXPECT_EQ(rows.selected, 6u);
  EXPECT_EQ(rows.first, 5u);
  rows.follow(7, 5);
  EXPECT_EQ(rows.first, 2u);
  // Each move follows: Page Up from the last row of 7, three rows shown.
  rows.pageUp(7, 3);
  EXPECT_EQ(rows.selected, 3u);
  EXPECT_EQ(rows.first, 2u);
  rows.up(7, 3);
  rows.up(7, 3);
  EXPECT_EQ(rows.selected, 1u);
  EXPECT_EQ(rows.first, 1u);
}

}  // namespace
}  // namespace orrindal::ui
