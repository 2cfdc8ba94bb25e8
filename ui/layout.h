// What the windows' layout functions share: the named rectangles a part's layout hands out
// besides its own record, each with the one it must lie in, so a layout can be checked as a whole
// (no control over a sibling, none outside its parent, each one reachable) without drawing it;
// and the rules for sizes in a window made smaller than it asks for.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "gfx/raylib.h"

namespace orrindal::ui {

struct LayoutItem {
  const char* name;
  Rectangle rect;
  int parent = -1;  // index of the item it lies in; -1: the part's own area
};
using LayoutItems = std::vector<LayoutItem>;

// Whether the two rectangles share inner pixels (touching edges do not count).
inline bool overlapping(Rectangle a, Rectangle b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whether `inner` lies within `outer` (edges may meet).
inline bool inside(Rectangle inner, Rectangle outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// A width or height laid out in a window that may be made smaller than it asks for, down to 1 x 1:
// no part is narrower or lower than nothing (text measured into a negative room, a rectangle of
// negative size); the parts past the window's edge are simply not seen.
inline float atLeast0(float v) { return std::max(v, 0.0f); }

// How many rows of `rowHeight`, one every `rowStep` from `top`, fit whole above `bottom`: at least
// 1 (a window shrunk below one row still shows the chosen one) and at most `most`.
inline std::size_t rowsThatFit(float top, float bottom, float rowHeight, float rowStep,
                               std::size_t most) {
  const float room = bottom - top;
  const float fit = room < rowHeight ? 1 : 1 + std::floor((room - rowHeight) / rowStep);
  return std::clamp<std::size_t>(static_cast<std::size_t>(fit), 1, most);
}

}  // namespace orrindal::ui
