// Drawing helpers of the Editor, Talk and Recent tabs over the workspace widgets
// (workspace/widgets.h): texts as byte views in the UI font, cards with a chosen fill and border,
// the kit's mouse tests, and the colours only these tabs use.
#pragma once

#include <string_view>

#include "gfx/raylib.h"
#include "ui/widgets.h"
#include "workspace/widgets.h"

namespace orrindal::ws {

inline constexpr Color kShadow = kCardShadow;
inline constexpr Color kToolGrey{63, 88, 117, 255};  // toolbar, "+" and Preview buttons
inline constexpr Color kButtonBlue{57, 132, 218, 255};
inline constexpr Color kBoxFill{20, 28, 39, 255};   // list and detail boxes, browser column
inline constexpr Color kAreaFill{15, 22, 31, 255};  // text areas
inline constexpr Color kOrange{255, 183, 76, 255};

// `text` in the UI font with its letter spacing; an empty text draws nothing.
void drawText(std::string_view text, float x, float y, float size, Color color);
float measureText(std::string_view text, float size);
// Shadow (x + 4, y + 4), fill, 2-pixel border inside the edge.
void drawCard(Rectangle r, Color fill, Color border);
using ui::mouseIn;
using ui::wheelOver;
// The left button pressed in this frame with the mouse inside.
inline bool leftClickIn(Rectangle r) { return ui::clickedIn(r); }

}  // namespace orrindal::ws
