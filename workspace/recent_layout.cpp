// The Recent tab's layout (see recent_layout.h).
#include "workspace/recent_layout.h"

#include <algorithm>

#include "ui/layout.h"
#include "workspace/list_detail.h"

namespace orrindal {

namespace {

// A row is 76 px high, leaving a 10 px gap to the next.
constexpr float kRowStep = 86;  // a list row and the gap below it
// The detail box needs its buttons and a text area of three lines of size 16 (22 pixels each)
// inside its 14-pixel insets: 122 down to the area, the area, 18 below.
constexpr float kAreaMin = 3 * 22 + 28;
// 122 + 94 + 18 = 234 px of detail box.
constexpr float kDetailMin = 122 + kAreaMin + 18;

}  // namespace

// Rows are placed from the list box's top, not the scroll offset: i = 2 starts at list.y + 12 +
// 172.
Rectangle RecentLayout::listRow(std::uint64_t i) const {
  return {list.x + 12, list.y + 12 + kRowStep * static_cast<float>(i),
          ui::atLeast0(list.width - 24), 76};
}

RecentLayout recentLayout(Rectangle p) {
  RecentLayout l;
  l.panel = p;
  const float x = p.x, y = p.y, w = p.width, h = p.height;
  l.title = {x + 22, y + 20};
  l.subtitle = {x + 22, y + 54};
  l.refresh = {x + w - 22 - 112, y + 20, 112, 40};
  l.subtitleRight = l.refresh.x - 12;
  const ws::ListDetail split = ws::splitListDetail(x, y, w, h, 348, 964);
  l.list = split.list;
  l.detail = split.detail;
  l.emptyTitle = {x + 42, y + 138};
  l.emptyText = {x + 42, y + 166};
  l.emptyRight = l.list.x + l.list.width - 20;
  // E.g. a list 400 px high shows (400 - 14) / 86 = 4 rows.
  l.listRows = ws::listRowsIn(l.list.height, kRowStep);

  const Rectangle& b = l.detail;
  l.mode = {b.x + 18, b.y + 16};
  l.name = {b.x + 18, b.y + 38};
  l.tag = {b.x + b.width - 160, b.y + 16};
  const float by = b.y + 68;
  l.copy = {b.x + 18, by, 92, 38};
  l.send = {b.x + 122, by, 142, 38};
  l.del = {b.x + 276, by, 92, 38};
  l.retranscribe = {b.x + 380, by, 138, 38};
  // At a detail height of kDetailMin this is 234 - 140 = 94, exactly kAreaMin.
  l.area = {b.x + 18, b.y + 122, ui::atLeast0(b.width - 36), ui::atLeast0(b.height - 140)};
  return l;
}

// Side by side the detail is h - 128 high, so 362 suffices. Stacked, at 554 the list takes its 180
// minimum and the detail 554 - 180 - 140 = 234, exactly kDetailMin.
float recentContentHeight(Rectangle p) {
  float needed;
  if (p.width >= 964) {
    needed = kDetailMin + 128;
  } else {
    needed = 180 + 140 + kDetailMin;
    while (recentLayout({p.x, p.y, p.width, needed}).detail.height < kDetailMin) needed += 1;
  }
  // The panel's own height is kept when larger, so the content never shrinks below the panel.
  return std::max(p.height, needed);
}

ui::LayoutItems recentControls(const RecentLayout& l, std::uint64_t rows) {
  ui::LayoutItems items{{"Refresh", l.refresh}, {"list box", l.list}, {"detail box", l.detail}};
  // 1 and 2 are the positions of the list box and the detail box in `items`, passed with the rows
  // and the detail's controls.
  const int list = 1, detail = 2;
  for (std::uint64_t i = 0; i < std::min(rows, l.listRows); ++i) {
    items.push_back({"list row", l.listRow(i), list});
  }
  items.push_back({"Copy", l.copy, detail});
  items.push_back({"Send To Editor", l.send, detail});
  items.push_back({"Delete", l.del, detail});
  items.push_back({"Retranscribe", l.retranscribe, detail});
  items.push_back({"text area", l.area, detail});
  return items;
}

}  // namespace orrindal
