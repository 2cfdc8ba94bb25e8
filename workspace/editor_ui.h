// Drawing helpers of the Editor, Talk and Recent tabs: text in the workspace UI font (letter
// spacing 0.5, the built-in font at the same size when the UI font is missing), cut to 4,096
// bytes in a fixed scratch buffer; cards; flat buttons; wrapped text. Immediate mode: nothing is
// kept between frames.
#pragma once

#include <string_view>

#include "gfx/raylib.h"

namespace orrindal::ui {

inline constexpr Color kCardFill{28, 37, 51, 255};
inline constexpr Color kCardBorder{69, 83, 103, 255};
inline constexpr Color kShadow{0, 0, 0, 110};
inline constexpr Color kTextPrimary{235, 240, 246, 255};
inline constexpr Color kTextSecondary{148, 160, 178, 255};
inline constexpr Color kAccent{74, 198, 255, 255};
inline constexpr Color kHeading{255, 183, 76, 255};
inline constexpr Color kSuccess{99, 214, 139, 255};
inline constexpr Color kFailure{255, 107, 122, 255};
inline constexpr Color kHoverFill{20, 28, 39, 255};
inline constexpr Color kSelectedFill{34, 45, 61, 255};
inline constexpr Color kFieldFill{15, 22, 31, 255};
inline constexpr Color kToolGrey{63, 88, 117, 255};
inline constexpr Color kButtonBlue{57, 132, 218, 255};

// The font the texts are drawn with; nullptr (or an invalid font) means the built-in font.
void setUiFont(const Font* font);
// Draws at most the first 4,096 bytes of `text`.
void drawText(std::string_view text, float x, float y, float size, Color color);
float measureText(std::string_view text, float size);
// Shadow (x + 4, y + 4), fill, 2-pixel border inside the edge.
void drawCard(Rectangle r, Color fill, Color border);
bool mouseIn(Rectangle r);
bool leftClickIn(Rectangle r);
// A flat button; true when clicked in this frame (enabled and hovered).
bool drawFlatButton(std::string_view label, Rectangle r, Color color, bool active, bool enabled);
// The text wrapped at a byte count into the box (control bytes: TAB/LF/CR as blanks, others
// dropped); at most columns x lines bytes are drawn.
void drawWrappedText(std::string_view text, float x, float y, float width, float height,
                     float size, Color color);

}  // namespace orrindal::ui
