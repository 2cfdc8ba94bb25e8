// Checking a laid-out window part as a whole: every control inside its parent (the part's area
// for the top-level ones), no two controls with the same parent over each other, and each control
// reachable: the scroll region can bring it whole into a view `viewHeight` high.
#pragma once

#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/scroll_region.h"

namespace orrindal::test {

inline std::string describe(Rectangle r) {
  return "(" + std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) +
         " " + std::to_string(static_cast<int>(r.width)) + "x" +
         std::to_string(static_cast<int>(r.height)) + ")";
}

// The faults found, one line each; empty when the layout holds together.
inline std::vector<std::string> layoutFaults(const ui::LayoutItems& items, Rectangle area,
                                             float viewHeight) {
  std::vector<std::string> faults;
  const float maxOffset = ui::maxScrollOffset(area.height, viewHeight);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ui::LayoutItem& a = items[i];
    const Rectangle parent = a.parent < 0 ? area : items[static_cast<std::size_t>(a.parent)].rect;
    if (a.rect.width <= 0 || a.rect.height <= 0) {
      faults.push_back(std::string(a.name) + " is empty " + describe(a.rect));
    }
    if (!ui::inside(a.rect, parent)) {
      faults.push_back(std::string(a.name) + " " + describe(a.rect) + " lies outside " +
                       (a.parent < 0 ? std::string("the panel") : items[a.parent].name) + " " +
                       describe(parent));
    }
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      const ui::LayoutItem& b = items[j];
      if (b.parent == a.parent && ui::overlapping(a.rect, b.rect)) {
        faults.push_back(std::string(a.name) + " " + describe(a.rect) + " overlaps " + b.name +
                         " " + describe(b.rect));
      }
    }
    // Scrolled to where the region reveals it, a control (an item no other item lies in) shows
    // whole; a region taller than the view is reached part by part through its controls.
    bool isParent = false;
    for (const ui::LayoutItem& c : items) isParent = isParent || c.parent == static_cast<int>(i);
    if (isParent) continue;
    const float top = a.rect.y - area.y, bottom = top + a.rect.height;
    const float offset = ui::clampScrollOffset(ui::revealOffset(0, top, bottom, viewHeight),
                                               area.height, viewHeight);
    if (top < offset || bottom > offset + viewHeight || offset > maxOffset) {
      faults.push_back(std::string(a.name) + " " + describe(a.rect) +
                       " cannot be scrolled into view");
    }
  }
  return faults;
}

}  // namespace orrindal::test
