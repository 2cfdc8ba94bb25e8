// Where every part of the Talk tab goes, from the panel's rectangle alone: the heading with the
// New, Refresh and Delete buttons, the conversation list and the message box side by side from
// 1004 pixels of panel width (the list on top below that), their rows and bubbles. A panel too
// short for one message bubble is laid out at talkContentHeight and scrolls.
#pragma once

#include <cstdint>

#include "gfx/raylib.h"
#include "ui/layout.h"

namespace orrindal {

struct TalkLayout {
  Rectangle panel{};  // at the content's height
  Vector2 title{}, subtitle{};
  float subtitleRight = 0;  // the subtitle ends before the buttons
  Rectangle add{}, refresh{}, del{};
  Rectangle list{}, messages{};  // the two boxes
  Vector2 emptyTitle{}, emptyText{};
  float emptyRight = 0;        // the empty texts stay in the list box
  std::uint64_t listRows = 1;  // rows the list box shows
  // The message box.
  Vector2 boxTitle{}, boxId{}, count{};
  Rectangle copyReply{}, continueHere{}, area{};
  std::uint64_t bubbles = 1;  // bubbles the message area shows

  // Row i of the list box (counted from the first visible one), and bubble i of the area.
  Rectangle listRow(std::uint64_t i) const;
  Rectangle bubble(std::uint64_t i) const;
};

TalkLayout talkLayout(Rectangle panel);
// The height the tab needs in a panel of that width (one message bubble in view): the panel's own
// height when that is enough.
float talkContentHeight(Rectangle panel);
// The controls by name for checks, with `rows` list rows and `bubbles` message bubbles.
ui::LayoutItems talkControls(const TalkLayout& layout, std::uint64_t rows, std::uint64_t bubbles);

}  // namespace orrindal
