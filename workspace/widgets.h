// The look of the workspace window and the widgets its tabs draw with: the palette, the card
// rule, the UI font's text style with its text helpers, the one-line text field, the flat button
// and the block of wrapped text. The widgets are the ui kit's (ui/widgets.h) in the workspace's
// style; immediate mode, none keeps state between frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gfx/raylib.h"
#include "ui/fixed_text.h"
#include "ui/scroll_region.h"
#include "ui/text.h"
#include "ui/widgets.h"

namespace orrindal {

// ---- palette ----
inline constexpr Color kWindowBackground{16, 21, 30, 255};
inline constexpr Color kCardFill{28, 37, 51, 255};
inline constexpr Color kCardBorder{69, 83, 103, 255};
inline constexpr Color kCardShadow{0, 0, 0, 110};
inline constexpr Color kTextPrimary{235, 240, 246, 255};
inline constexpr Color kTextSecondary{148, 160, 178, 255};
inline constexpr Color kAccent{74, 198, 255, 255};  // also the info colour
inline constexpr Color kSectionHeading{255, 183, 76, 255};
inline constexpr Color kSuccess{99, 214, 139, 255};
inline constexpr Color kFailure{255, 107, 122, 255};
inline constexpr Color kHoverFill{20, 28, 39, 255};
inline constexpr Color kSelectedFill{34, 45, 61, 255};

// Colours only the widgets use.
inline constexpr Color kFieldFill{15, 22, 31, 255};
inline constexpr Color kFieldFocusedFill{22, 31, 44, 255};
inline constexpr Color kPlaceholder{91, 103, 120, 255};
inline constexpr Color kButtonIdle{48, 56, 70, 255};
inline constexpr Color kButtonDisabled{52, 60, 72, 255};
inline constexpr Color kButtonLabelDisabled{126, 136, 149, 255};
inline constexpr Color kButtonLabelActive{16, 21, 30, 255};

// A card: the shadow at (x + 4, y + 4) (its visible strips), the fill, a 2-pixel border inside
// the edge.
void drawCard(Rectangle rec, Color fill = kCardFill, Color border = kCardBorder);

// ---- the UI font ----
// Space Grotesk Light at base size 28, bilinear; every workspace text uses it with a letter
// spacing of 0.5, or the built-in font at the same size when it did not load.
inline constexpr ui::TextStyle kUiText{28, 0.5f};
// Loads the carried font for the open window; a failure leaves the built-in font, silently.
void loadUiFont();
// Unloads the window's fonts (before the window closes).
void unloadUiFont();
void drawUiText(std::string_view text, float x, float y, float size, Color color);
float measureUiText(std::string_view text, float size);
// `text` on one line cut with "..." where it is wider than `maxWidth` (ui/text_fit.h); returns
// the width drawn.
float drawFittedUiText(std::string_view text, float x, float y, float maxWidth, float size,
                       Color color);
// `text` wrapped at words into `maxLines` lines of `maxWidth`, one every `lineStep` pixels, the
// last one ending in "..." when text is left over; returns the lines drawn.
int drawWrappedUiText(std::string_view text, float x, float y, float maxWidth, int maxLines,
                      float lineStep, float size, Color color);
// The box the drawn pixels of one character cover when it is drawn at (0, 0) at `size` (its
// glyph's bitmap in the font in use); empty for a character the font draws nothing for.
Rectangle uiGlyphBox(std::string_view glyph, float size);
// Draws one character at `size` with its drawn pixels centred in `box` (a mark that must show
// where it takes clicks: the box is the click's square).
void drawUiGlyphCentred(std::string_view glyph, Rectangle box, float size, Color color);

// ---- the tabs' scrolling ----
// A tab taller than the window's panel scrolls inside the panel's card: the card stays where it
// is and the content, laid out `contentHeight` high from the panel's top, moves under its border
// (ui/scroll_region.h). The view's content() is where to lay the tab out this frame.
ui::ScrollView openPanelScroll(ui::ScrollRegion& region, Rectangle panel, float contentHeight);

// ---- widgets ----
inline constexpr std::size_t kTextFieldCap = 512;  // bytes of storage
inline constexpr std::size_t kTextFieldMax = 511;  // bytes of text the typing rules allow

// One editable one-line text of at most 511 bytes with its caret (a byte index on a character
// boundary). The typing rules belong to the caller; the focus is the caller's index.
struct TextField {
  ui::FixedText<kTextFieldMax> text;
  std::size_t caret = 0;

  std::string_view view() const { return text.view(); }
  // Replaces the text with at most 511 bytes of `s` (never part of a character), the caret at
  // its end.
  void assign(std::string_view s) {
    text.assign(s);
    caret = text.size();
  }
};

// The workspace's looks of the kit's widgets.
extern const ui::ButtonStyle kFlatButtonStyle;
extern const ui::TextBoxStyle kTextFieldStyle;

// A labelled field whose label is at (x, y) and box at (x, y + 20, width, 46); a press inside the
// box makes `focus` this field's index and puts the caret on the character boundary nearest to
// it. `masked` shows one "*" per byte. Returns y + 80.
float drawTextField(TextField& field, std::string_view label, float x, float y, float width,
                    int& focus, int index, bool masked = false);
// A button; true when it was clicked (left button pressed this frame over it, enabled).
bool drawFlatButton(std::string_view label, Rectangle rec, Color color, bool active, bool enabled);
// The text, control characters made blank or dropped, wrapped at words into the box: as many
// lines of fontSize + 6 pixels as its height holds (at least one), the last one ending in "..."
// when text is left over; nothing when the box is empty. `fontSize` must be above 6.
void drawWrappedText(std::string_view text, float x, float y, float width, float height,
                     float fontSize, Color color);

}  // namespace orrindal
