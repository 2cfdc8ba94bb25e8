// The one vertical scroll region of the windows: a viewport that shows a window of content laid
// out taller than it. Where the content fits, the region does nothing at all (no clip, no
// offset), so a layout that fits is drawn exactly as before. Where it does not, the content is
// drawn shifted up by the region's offset and clipped to the viewport; the mouse reaches only
// what shows; a wheel notch over the viewport that no list inside took scrolls it; a newly
// focused control is brought into view; a thin thumb at the right edge shows where the view is.
//
// Calling order in a frame: open a ScrollView on the owner's ScrollRegion, lay the content out
// in view.content() (follow() first when a control must come into view, then lay out again),
// draw it, and let the view go (or call end()) before drawing what stays fixed over it.
#pragma once

#include <cstdint>

#include "gfx/raylib.h"

namespace orrindal::ui {

// What a scrolled view keeps between frames.
struct ScrollRegion {
  float offset = 0;            // content pixels above the viewport's top
  std::int64_t followed = -1;  // the focus key last brought into view (-1: none)
};

// Pixels one wheel notch moves the content.
inline constexpr float kWheelStep = 48;

// The largest offset for content of `contentHeight` in a view of `viewHeight` (0 when it fits).
float maxScrollOffset(float contentHeight, float viewHeight);
// `offset` kept within 0 .. maxScrollOffset.
float clampScrollOffset(float offset, float contentHeight, float viewHeight);
// The offset that shows the content rows [top, bottom) (0 = the content's top) in a view of
// `viewHeight`: `offset` when they show already, else the nearest one that shows them (their top
// when they are taller than the view).
float revealOffset(float offset, float top, float bottom, float viewHeight);
// `offset` moved by a wheel movement (notches, +1 away from the user: up), kept in range.
float wheelScrollOffset(float offset, float notches, float contentHeight, float viewHeight);

// One frame of a scroll region (see the file comment). Not copyable; ends itself when it goes.
class ScrollView {
 public:
  // `viewport` is where the content shows; `clip` (usually the viewport or a little more, for
  // shadows) bounds its drawing while it scrolls. `thumb` colours the position thumb.
  ScrollView(ScrollRegion& region, Rectangle viewport, float contentHeight, Rectangle clip,
             Color thumb);
  ScrollView(const ScrollView&) = delete;
  ScrollView& operator=(const ScrollView&) = delete;
  ~ScrollView() { end(); }

  // Whether the content is taller than the viewport this frame.
  bool scrolling() const { return scrolling_; }
  float offset() const { return region_.offset; }
  // Where the content lies on the screen this frame: the viewport's x and width, its top moved
  // up by the offset, the content's height.
  Rectangle content() const;
  // When `key` (0 or more) differs from the key last followed, scrolls just enough that the
  // content rows [top, bottom) (0 = the content's top) show, and remembers the key; a key below
  // 0 forgets it. True when the offset changed (lay the content out again).
  bool follow(std::int64_t key, float top, float bottom);
  // Ends the clip; a wheel movement over the viewport that nothing inside claimed scrolls the
  // content for the next frame; draws the thumb. Runs once.
  void end();

 private:
  ScrollRegion& region_;
  Rectangle viewport_;
  float contentHeight_;
  Color thumb_;
  bool scrolling_;
  bool open_;
};

}  // namespace orrindal::ui
