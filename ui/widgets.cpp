// The hit test, the button and the text box (see widgets.h).
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gfx/gfx_ext.h"
#include "ui/list_cursor.h"
#include "ui/text_fit.h"

namespace orrindal::ui {

namespace {
// The hit clip and the wheel claim of the window thread (see widgets.h).
bool gHasClip = false;
// Read only while gHasClip is set; it keeps the last clip after setHitClip(nullptr).
Rectangle gClip{};
// Stays set until clearWheelClaim; claimWheel and wheelScrollOver set it.
bool gWheelClaimed = false;
// leftPress treats a press with this serial as no press, so every later query in the same frame
// sees no click.
std::uint64_t gTakenPress = 0;  // the serial of the press takeClick took

// Inside `r` and the hit clip.
bool hits(Vector2 p, Rectangle r) {
  // Without a clip only `r` counts; with one, the point must lie in both rectangles.
  return CheckCollisionPointRec(p, r) && (!gHasClip || CheckCollisionPointRec(p, gClip));
}

// The frame's left-button press, unless taken: the last of its events when there is one (gfx ends
// a frame's events with its first press).
const InputEvent* leftPress() {
  const auto events = GetInputEvents();
  if (events.empty()) return nullptr;
  // Only the last event is checked.
  const InputEvent& e = events.back();
  const bool press = e.kind == INPUT_EVENT_MOUSE_PRESS && e.button == MOUSE_BUTTON_LEFT;
  return press && e.serial != gTakenPress ? &e : nullptr;
}
}  // namespace

bool mouseIn(Rectangle r) { return hits(GetMousePosition(), r); }

bool clicked() { return leftPress() != nullptr; }

// Tests where the press happened, not where the mouse is now.
bool clickedIn(Rectangle r) {
  const InputEvent* press = leftPress();
  return press != nullptr && hits(press->position, r);
}

// With no untaken press, this falls back to the current mouse position.
Vector2 clickPoint() {
  const InputEvent* press = leftPress();
  return press != nullptr ? press->position : GetMousePosition();
}

double clickTime() {
  const InputEvent* press = leftPress();
  return press != nullptr ? press->time : GetTime();
}

// After this, clicked, clickedIn, clickPoint and clickTime act as if there were no press until a
// press with another serial arrives.
void takeClick() {
  if (const InputEvent* press = leftPress()) gTakenPress = press->serial;
}

// Null removes the clip; otherwise the rectangle is copied, so the pointer need not outlive the
// call.
void setHitClip(const Rectangle* clip) {
  gHasClip = clip != nullptr;
  if (clip) gClip = *clip;
}

void claimWheel() { gWheelClaimed = true; }
bool wheelClaimed() { return gWheelClaimed; }
void clearWheelClaim() { gWheelClaimed = false; }

// The wheel is claimed only when the first row really moved, so a turn at the list's end leaves
// the wheel free for others.
std::uint64_t wheelScrollOver(Rectangle r, std::uint64_t first, std::uint64_t count,
                              std::uint64_t visible) {
  const std::uint64_t moved = wheelScroll(first, wheelOver(r), count, visible);
  if (moved != first) claimWheel();
  return moved;
}

// Only the sign of the move counts: a move of 2.5 or 0.3 is one step, 0 is none.
int wheelOver(Rectangle r) {
  if (!mouseIn(r)) return 0;
  float w = GetMouseWheelMove();
  return w < 0 ? -1 : w > 0 ? 1 : 0;
}

ButtonState drawButtonFrame(Rectangle r, Color accent, bool active, bool enabled,
                            const ButtonStyle& st) {
  // A disabled button never hovers, so it draws no hover fill and reports no click.
  const bool hover = enabled && mouseIn(r);
  Color fill;
  // The fill is chosen in this order: disabled, active, hovered (the accent at hoverAlpha), idle.
  if (!enabled) {
    fill = st.disabledFill;
  } else if (active) {
    fill = accent;
  } else if (hover) {
    fill = {accent.r, accent.g, accent.b, st.hoverAlpha};
  } else {
    fill = st.idleFill;
  }
  const Color border =
      (active || hover) ? (st.accentBorder ? accent : st.hotBorder) : st.idleBorder;
  // The shadow goes first so the body covers it; its offset and rectangle are truncated to whole
  // pixels.
  if (st.shadow.a != 0) {
    const int off = static_cast<int>(st.shadowOffset);
    DrawRectangle(static_cast<int>(r.x) + off, static_cast<int>(r.y) + off,
                  static_cast<int>(r.width), static_cast<int>(r.height), st.shadow);
  }
  if (st.roundness > 0) {
    DrawRectangleRounded(r, st.roundness, st.segments, fill);
    DrawRectangleRoundedLinesEx(r, st.roundness, st.segments, st.border, border);
  } else {
    DrawRectangleRec(r, fill);
    DrawRectangleLinesEx(r, st.border, border);
  }
  const Color content = !enabled ? st.disabledLabel : active ? st.activeLabel : st.label;
  // A click counts only when the button is enabled and the untaken press lies inside both `r` and
  // the hit clip.
  return {hover, enabled && clickedIn(r), content};
}

bool drawButton(std::string_view label, Rectangle r, Color accent, bool active, bool enabled,
                const ButtonStyle& st) {
  const ButtonState b = drawButtonFrame(r, accent, active, enabled, st);
  const int ix = static_cast<int>(r.x), iy = static_cast<int>(r.y);
  const int iw = static_cast<int>(r.width), ih = static_cast<int>(r.height);
  const int labelWidth = static_cast<int>(measureText(label, st.labelSize, st.text));
  // A negative labelTop centres the label vertically: height 40 and size 20 give a top of 10.
  const int top =
      st.labelTop >= 0 ? static_cast<int>(st.labelTop) : (ih - static_cast<int>(st.labelSize)) / 2;
  constexpr int kLabelPad = 4;  // a label wider than the button keeps this far from its edges
  // A label wider than the button less 4 pixels on each side is cut with "..."; otherwise it is
  // centred by integer division.
  if (labelWidth > iw - 2 * kLabelPad) {
    drawFittedText(label, static_cast<float>(ix + kLabelPad), static_cast<float>(iy + top),
                   static_cast<float>(iw - 2 * kLabelPad), st.labelSize, b.content, st.text);
  } else {
    drawText(label, static_cast<float>(ix + (iw - labelWidth) / 2), static_cast<float>(iy + top),
             st.labelSize, b.content, st.text);
  }
  return b.clicked;
}

namespace {

// A run of "*" to show masked text without building it.
std::string_view stars(std::size_t n) {
  // One static buffer: masked text longer than 4096 bytes shows at most 4096 stars.
  static const std::string kStars(4096, '*');
  return std::string_view(kStars).substr(0, std::min(n, kStars.size()));
}

}  // namespace

std::size_t textBoxFirstShown(float boxWidth, std::string_view text, bool focused,
                              std::size_t caret, const TextBoxStyle& st, bool masked) {
  // With tailBytes set, only the last tailBytes bytes (cut on a character boundary) can be shown;
  // masked text ignores this limit.
  const std::size_t from =
      st.tailBytes > 0 && !masked ? text.size() - tailBytes(text, st.tailBytes).size() : 0;
  if (!st.caret || !focused) return from;
  // The caret is clamped into the shown range, then the start moves right until the part before
  // the caret fits the inner width, so the caret stays in view.
  const std::size_t at = std::clamp(caret, from, text.size());
  const std::string_view before = masked ? stars(at - from) : text.substr(from, at - from);
  return from + fitSuffixStart(before, boxWidth - 2 * st.textInset.x, st.textSize, st.text);
}

bool drawTextBox(Rectangle box, std::string_view label, std::string_view text,
                 std::string_view placeholder, bool focused, std::size_t caret,
                 const TextBoxStyle& st, bool masked) {
  drawText(label, box.x + st.labelOffset.x, box.y + st.labelOffset.y, st.labelSize, st.labelColor,
           st.text);
  const bool hover = mouseIn(box);
  if (st.shadow.a != 0) {
    DrawRectangleRec({box.x + st.shadowOffset.x, box.y + st.shadowOffset.y, box.width, box.height},
                     st.shadow);
  }
  DrawRectangleRec(box, focused ? st.focusedFill : st.fill);
  DrawRectangleLinesEx(box, st.border,
                       focused ? st.focusedBorder
                       : hover ? st.hoverBorder
                               : st.idleBorder);
  const std::size_t first = textBoxFirstShown(box.width, text, focused, caret, st, masked);
  // Masked text shows one star per byte, not per character.
  const std::string_view shown = masked ? stars(text.size() - first) : text.substr(first);
  const float tx = box.x + st.textInset.x, ty = box.y + st.textInset.y;
  const float room = box.width - 2 * st.textInset.x;
  if (!shown.empty()) {
    drawFittedText(shown, tx, ty, room, st.textSize, st.textColor, st.text);
  } else {
    drawFittedText(placeholder, tx, ty, room, st.placeholderSize, st.placeholderColor, st.text);
  }
  if (st.caret && focused) {
    // The caret's x is the measured width of the shown bytes before it, stars when masked.
    const std::size_t at = std::clamp(caret, first, text.size());
    const std::string_view before = shown.substr(0, at - first);
    const float w = before.empty() ? 0.0f : measureText(before, st.textSize, st.text);
    const double t = GetTime();
    const double phase = t - std::floor(t);  // also right for a negative clock
    // The caret blinks: it is drawn during the first 0.55 seconds of each second.
    if (phase < 0.55)
      DrawRectangleRec({tx + w, box.y + st.caretTop, 2, st.caretHeight}, st.caretColor);
  }
  // The click is reported whether or not the box has focus.
  return clickedIn(box);
}

}  // namespace orrindal::ui
