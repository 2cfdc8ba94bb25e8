// The scroll region's rules and its frame (see scroll_region.h).
#include "ui/scroll_region.h"

#include <algorithm>
#include <cmath>

#include "ui/widgets.h"

namespace orrindal::ui {

float maxScrollOffset(float contentHeight, float viewHeight) {
  return std::max(0.0f, contentHeight - viewHeight);
}

float clampScrollOffset(float offset, float contentHeight, float viewHeight) {
  return std::clamp(offset, 0.0f, maxScrollOffset(contentHeight, viewHeight));
}

// Rows taller than the view show from their top; otherwise the view moves the least. For example
// offset 100, view 200, rows [350, 380) give 180.
float revealOffset(float offset, float top, float bottom, float viewHeight) {
  if (bottom - top >= viewHeight) return top;
  if (top < offset) return top;
  if (bottom > offset + viewHeight) return bottom - viewHeight;
  return offset;
}

// Positive notches (up) lower the offset; two notches move 96 pixels, clamped.
float wheelScrollOffset(float offset, float notches, float contentHeight, float viewHeight) {
  return clampScrollOffset(offset - notches * kWheelStep, contentHeight, viewHeight);
}

ScrollView::ScrollView(ScrollRegion& region, Rectangle viewport, float contentHeight,
                       Rectangle clip, Color thumb)
    : region_(region),
      viewport_(viewport),
      contentHeight_(contentHeight),
      thumb_(thumb),
      scrolling_(contentHeight > viewport.height),
      open_(true) {
  // Whole pixels, so the content's edges and text land where an unscrolled layout puts them.
  region_.offset = std::round(clampScrollOffset(region_.offset, contentHeight, viewport.height));
  // Cleared here on every frame before the content is laid out, so the check in end() sees only
  // claims made by this frame's content.
  clearWheelClaim();
  // Content that fits gets no scissor, no hit clip and, through scrolling_, nothing from end()
  // either.
  if (!scrolling_) return;
  BeginScissorMode(static_cast<int>(clip.x), static_cast<int>(clip.y), static_cast<int>(clip.width),
                   static_cast<int>(clip.height));
  // The viewport member's address is handed over; end(), which the destructor also runs, sets it
  // back to nullptr.
  setHitClip(&viewport_);
}

Rectangle ScrollView::content() const {
  return {viewport_.x, viewport_.y - region_.offset, viewport_.width, contentHeight_};
}

bool ScrollView::follow(std::int64_t key, float top, float bottom) {
  if (key < 0) {
    region_.followed = -1;
    return false;
  }
  // The same key again does not scroll, so a user who wheels away from a focused control is not
  // pulled back on each frame.
  if (key == region_.followed) return false;
  region_.followed = key;
  const float before = region_.offset;
  region_.offset =
      std::round(clampScrollOffset(revealOffset(region_.offset, top, bottom, viewport_.height),
                                   contentHeight_, viewport_.height));
  return region_.offset != before;
}

void ScrollView::end() {
  // open_ makes end() run once, so the destructor does nothing after an explicit call.
  if (!open_) return;
  open_ = false;
  if (!scrolling_) return;
  EndScissorMode();
  setHitClip(nullptr);
  // The whole movement counts: several notches can arrive between two frames.
  if (!wheelClaimed() && mouseIn(viewport_)) {
    if (const float notches = GetMouseWheelMove(); notches != 0) {
      region_.offset = wheelScrollOffset(region_.offset, notches, contentHeight_, viewport_.height);
    }
  }
  // The thumb: its length is the viewport's share of the content, its place the offset's.
  const float track = viewport_.height - 8;
  // The thumb is kept at least 24 pixels long. For example viewport 200 (track 192) and content
  // 800 give length 48 and room 144; range 600 and offset 300 put it 72 pixels down.
  const float length = std::max(24.0f, track * viewport_.height / contentHeight_);
  const float room = track - length;
  const float range = maxScrollOffset(contentHeight_, viewport_.height);
  const float at = range > 0 ? room * region_.offset / range : 0;
  DrawRectangleRec({viewport_.x + viewport_.width - 8, viewport_.y + 4 + at, 4, length}, thumb_);
}

}  // namespace orrindal::ui
