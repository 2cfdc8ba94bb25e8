// The Talk tab's layout (see talk_layout.h).
#include "workspace/talk_layout.h"

#include <algorithm>

#include "ui/layout.h"
#include "workspace/list_detail.h"

namespace orrindal {

namespace {

// 92 is an 82-pixel row plus a 10-pixel gap.
constexpr float kRowStep = 92;  // a list row and the gap below it
// 122 is a 112-pixel bubble plus a 10-pixel gap.
constexpr float kBubbleStep = 122;
// The message box needs its buttons and one bubble: 122 down to the area, the area's 14 of
// insets and one bubble step, 18 below.
constexpr float kMessageBoxMin = 122 + 14 + kBubbleStep + 18;

}  // namespace

// Rows start 12 inside the list box and are inset 12 on each side; row 2, for example, starts at
// list.y + 12 + 184 = list.y + 196.
Rectangle TalkLayout::listRow(std::uint64_t i) const {
  return {list.x + 12, list.y + 12 + kRowStep * static_cast<float>(i),
          ui::atLeast0(list.width - 24), 82};
}

Rectangle TalkLayout::bubble(std::uint64_t i) const {
  return {area.x + 12, area.y + 12 + kBubbleStep * static_cast<float>(i),
          ui::atLeast0(area.width - 24), 112};
}

// The three buttons are placed leftward from 22 inside the right edge, 12 apart: Delete is 120
// wide, Refresh 112 and New 96. The subtitle is bounded by the New button.
TalkLayout talkLayout(Rectangle p) {
  TalkLayout l;
  l.panel = p;
  const float x = p.x, y = p.y, w = p.width, h = p.height;
  l.title = {x + 22, y + 20};
  l.subtitle = {x + 22, y + 54};
  const float right = x + w - 22;
  l.del = {right - 120, y + 20, 120, 40};
  l.refresh = {l.del.x - 12 - 112, y + 20, 112, 40};
  l.add = {l.refresh.x - 12 - 96, y + 20, 96, 40};
  l.subtitleRight = l.add.x - 12;
  const ws::ListDetail split = ws::splitListDetail(x, y, w, h, 360, 1004);
  l.list = split.list;
  l.messages = split.detail;
  l.emptyTitle = {x + 42, y + 138};
  l.emptyText = {x + 42, y + 166};
  l.emptyRight = l.list.x + l.list.width - 20;
  l.listRows = ws::listRowsIn(l.list.height, kRowStep);

  const Rectangle& b = l.messages;
  l.boxTitle = {b.x + 18, b.y + 16};
  l.boxId = {b.x + 18, b.y + 44};
  l.count = {b.x + b.width - 132, b.y + 16};
  l.copyReply = {b.x + 18, b.y + 68, 126, 38};
  l.continueHere = {b.x + 156, b.y + 68, 146, 38};
  // The area begins 122 below the box top and keeps 18 on the left, right and bottom (140 = 122 +
  // 18). atLeast0 stops a narrow or short box from giving negative sizes.
  l.area = {b.x + 18, b.y + 122, ui::atLeast0(b.width - 36), ui::atLeast0(b.height - 140)};
  l.bubbles = ws::listRowsIn(l.area.height, kBubbleStep);
  return l;
}

float talkContentHeight(Rectangle p) {
  float needed;
  // kMessageBoxMin is 122 + 14 + 122 + 18 = 276, so a wide panel needs 404.
  if (p.width >= 1004) {
    needed = kMessageBoxMin + 128;
  } else {
    // The list box keeps at least 180; the message box below it gets the rest.
    needed = 180 + 140 + kMessageBoxMin;
    while (talkLayout({p.x, p.y, p.width, needed}).messages.height < kMessageBoxMin) needed += 1;
  }
  // A taller panel keeps its own height, so the content never shrinks below the panel.
  return std::max(p.height, needed);
}

ui::LayoutItems talkControls(const TalkLayout& l, std::uint64_t rows, std::uint64_t bubbles) {
  ui::LayoutItems items{{"New", l.add},
                        {"Refresh", l.refresh},
                        {"Delete", l.del},
                        {"list box", l.list},
                        {"message box", l.messages}};
  // These are the indices in items of the "list box" and "message box" entries, given with the
  // rows and buttons that sit inside them.
  const int list = 3, box = 4;
  for (std::uint64_t i = 0; i < std::min(rows, l.listRows); ++i) {
    items.push_back({"list row", l.listRow(i), list});
  }
  items.push_back({"Copy Reply", l.copyReply, box});
  items.push_back({"Continue Here", l.continueHere, box});
  items.push_back({"message area", l.area, box});
  // This is the index of the "message area" just pushed, which depends on how many list rows came
  // before it.
  const int area = static_cast<int>(items.size()) - 1;
  for (std::uint64_t i = 0; i < std::min(bubbles, l.bubbles); ++i) {
    items.push_back({"bubble", l.bubble(i), area});
  }
  return items;
}

}  // namespace orrindal
