// The split the Talk and Recent tabs share: their list beside the pane that shows the selected
// entry when the panel is wide enough, else the list above it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gfx/raylib.h"
#include "ui/layout.h"

namespace orrindal::ws {

struct ListDetail {
  Rectangle list;
  Rectangle detail;
};

// The list and detail rectangles of a panel at (x, y) of w x h: side by side, the list
// `listWidth` wide, from `sideBySideWidth` on; below it the list takes a third of the height
// (180 px at least) and the detail the rest. In a panel too small for them (a window made smaller
// than it asks for) a box keeps its place and is no wider or higher than nothing.
inline ListDetail splitListDetail(float x, float y, float w, float h, float listWidth,
                                  float sideBySideWidth) {
  if (w >= sideBySideWidth)
    return {{x + 22, y + 104, listWidth, ui::atLeast0(h - 128)},
            {x + 22 + listWidth + 18, y + 104, w - 62 - listWidth, ui::atLeast0(h - 128)}};
  const float listH = std::max(180.0f, static_cast<float>(static_cast<long>(h - 146) / 3));
  return {{x + 22, y + 104, ui::atLeast0(w - 44), listH},
          {x + 22, y + listH + 116, ui::atLeast0(w - 44), ui::atLeast0(h - listH - 140)}};
}

// How many rows of `step` a list of `height` shows (one at least), below its 14 px of margins.
inline std::uint64_t listRowsIn(float height, float step) {
  return static_cast<std::uint64_t>(
      std::max(1L, (static_cast<long>(height) - 14) / static_cast<long>(step)));
}

}  // namespace orrindal::ws
