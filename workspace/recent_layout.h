// Where every part of the Recent tab goes, from the panel's rectangle alone: the heading with the
// Refresh button, the capture list and the detail box side by side from 964 pixels of panel
// width (the list on top below that), the list's rows and the detail's buttons and text area. A
// panel too short for a readable transcript area is laid out at recentContentHeight and scrolls.
#pragma once

#include <cstdint>

#include "gfx/raylib.h"
#include "ui/layout.h"

namespace orrindal {

struct RecentLayout {
  Rectangle panel{};  // at the content's height
  Vector2 title{}, subtitle{};
  float subtitleRight = 0;  // the subtitle ends before the button
  Rectangle refresh{};
  Rectangle list{}, detail{};  // the two boxes
  Vector2 emptyTitle{}, emptyText{};
  float emptyRight = 0;        // the empty texts stay in the list box
  std::uint64_t listRows = 1;  // rows the list box shows
  // The detail box.
  Vector2 mode{}, name{}, tag{};
  Rectangle copy{}, send{}, del{}, retranscribe{}, area{};

  // Row i of the list box, counted from the first visible one.
  Rectangle listRow(std::uint64_t i) const;
};

RecentLayout recentLayout(Rectangle panel);
// The height the tab needs in a panel of that width (three lines of transcript in the detail
// box): the panel's own height when that is enough.
float recentContentHeight(Rectangle panel);
// The controls by name for checks, with `rows` list rows.
ui::LayoutItems recentControls(const RecentLayout& layout, std::uint64_t rows);

}  // namespace orrindal
