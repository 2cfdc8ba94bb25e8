// The drawing layer's own additions to raylib's surface: text drawn and measured straight from a
// byte view (no terminated copy, no allocation), the built-in font's DrawText rules for such a
// view, and a serial number that tells one opened window from the next.
#pragma once

#include <string_view>

#include "gfx/raylib.h"

// DrawTextEx and MeasureTextEx over the bytes of `text` (UTF-8; it need not be terminated).
void DrawTextView(Font font, std::string_view text, Vector2 position, float fontSize,
                  float spacing, Color tint);
Vector2 MeasureTextView(Font font, std::string_view text, float fontSize, float spacing);
// DrawText and MeasureText (the built-in font, sizes below 10 drawn at 10) over a byte view.
void DrawTextDefaultView(std::string_view text, int posX, int posY, int fontSize, Color color);
int MeasureTextDefaultView(std::string_view text, int fontSize);

// The open window's serial number (1 for the first window a process opens, 2 for the next, ...);
// 0 while none is open. What was loaded for one window is stale in any other.
unsigned long GetWindowSerial();
