// The widgets every window draws with: the hit test, the button and the one-line text box.
// Immediate mode: each call draws, reads the mouse of this frame and reports what happened in its
// result; none keeps state between frames. Each window's look is a style value (colours,
// borders, text sizes) handed to the same widgets.
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx/raylib.h"
#include "ui/text.h"

namespace orrindal::ui {

// ---- hit test ----
// The mouse inside `r` and inside the hit clip (below), when one is set: for hover looks.
bool mouseIn(Rectangle r);
// Clicks come from the frame's ordered events (gfx GetInputEvents), where a frame holds at most
// one press, after the keys typed before it: a click shorter than a frame counts once, and each
// of several clicks in one late frame acts in a frame of its own. A click is where and when its
// press was, not where the pointer is by the time the frame runs.
// The left button pressed in this frame, anywhere.
bool clicked();
// The left button pressed in this frame at a point inside `r` and inside the hit clip.
bool clickedIn(Rectangle r);
// Where this frame's left press was (the mouse position when there was none).
Vector2 clickPoint();
// When this frame's left press reached the window, on GetTime's clock (GetTime() when there was
// none): a double click is told by the time between two presses, however late their frames.
double clickTime();
// This frame's click has done its work before the widgets under it are drawn (a press on a tab
// bar that changed the tab shown): clicked() and clickedIn() no longer see it.
void takeClick();
// The mouse wheel over `r`: -1 one notch toward the user (down), +1 away (up), 0 none.
int wheelOver(Rectangle r);
// Limits every hit test to `clip` (a scrolled view: what is scrolled out of sight cannot be
// hit), or lifts the limit with nullptr.
void setHitClip(const Rectangle* clip);
// The wheel movement of this frame, once a list has used it, is not used again by the view
// around the list: lists claim it, scroll regions read the claim (ui/scroll_region.h).
void claimWheel();
bool wheelClaimed();
void clearWheelClaim();
// A list's first visible row moved by the wheel over `r` (list_cursor.h's wheelScroll); the
// wheel is claimed when the list moved.
std::uint64_t wheelScrollOver(Rectangle r, std::uint64_t first, std::uint64_t count,
                              std::uint64_t visible);

// ---- button ----
struct ButtonStyle {
  TextStyle text;
  float labelSize = 14;
  float labelTop = -1;       // label offset from the top; below 0: centred in whole pixels
  Color shadow{0, 0, 0, 0};  // drawn at (x, y) + shadowOffset in whole pixels; alpha 0: none
  float shadowOffset = 0;
  float roundness = 0;  // 0: square corners
  int segments = 0;
  float border = 1;
  Color idleFill{};  // neither active nor hovered
  Color disabledFill{};
  unsigned char hoverAlpha = 255;  // the accent's alpha as the hovered fill
  Color idleBorder{};
  bool accentBorder = false;  // active or hovered: the accent as the border, else hotBorder
  Color hotBorder{};
  Color label{}, activeLabel{}, disabledLabel{};
};

// What a button's frame reports: whether the mouse is over it, whether it was clicked, and the
// colour its content (label or icon) takes.
struct ButtonState {
  bool hover;
  bool clicked;
  Color content;
};

// The button's shadow, fill and border; the caller draws its content.
ButtonState drawButtonFrame(Rectangle r, Color accent, bool active, bool enabled,
                            const ButtonStyle& style);
// A button with a centred label; true when it was clicked (enabled, left button pressed on it in
// this frame).
bool drawButton(std::string_view label, Rectangle r, Color accent, bool active, bool enabled,
                const ButtonStyle& style);

// ---- text box ----
struct TextBoxStyle {
  TextStyle text;
  float labelSize = 12;
  Color labelColor{};
  Vector2 labelOffset{};     // from the box's top left
  Color shadow{0, 0, 0, 0};  // alpha 0: none
  Vector2 shadowOffset{};
  Color fill{}, focusedFill{};
  float border = 1;
  Color idleBorder{}, hoverBorder{}, focusedBorder{};
  Vector2 textInset{};
  float textSize = 14;
  Color textColor{};
  float placeholderSize = 14;
  Color placeholderColor{};
  std::size_t tailBytes = 0;  // only the last bytes (whole characters) are shown; 0: all
  bool caret = false;         // a blinking caret while focused
  Color caretColor{};
  float caretTop = 0, caretHeight = 0;  // from the box's top
};

// One text box at `box` with its label above it and `text` (or the placeholder when empty)
// inside; `masked` shows one "*" per byte; the caret, when the style has one, stands after the
// first `caret` bytes. True when the left button was pressed on the box in this frame.
// The text stays inside the box: while the caret shows, from textBoxFirstShown on (the caret in
// sight), otherwise from its start, cut with "..." where it runs past the box.
bool drawTextBox(Rectangle box, std::string_view label, std::string_view text,
                 std::string_view placeholder, bool focused, std::size_t caret,
                 const TextBoxStyle& style, bool masked = false);
// The first byte of `text` a box `boxWidth` wide shows (a character boundary, or a byte of a
// masked text): past the style's tail limit, and while the caret shows, as far as the text before
// the caret needs to fit. A click maps to a caret from here.
std::size_t textBoxFirstShown(float boxWidth, std::string_view text, bool focused,
                              std::size_t caret, const TextBoxStyle& style, bool masked = false);

}  // namespace orrindal::ui
