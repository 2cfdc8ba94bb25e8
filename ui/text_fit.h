// Fitting text into boxes: the one helper for every window. Texts are flattened to one line
// (breaks as blanks, other control bytes dropped), cut to a width with "...", wrapped at word
// boundaries to a width, or laid out in lines of a fixed byte count where a window counts bytes.
// Nothing here allocates; drawing works on views of the caller's text or buffer.
#pragma once

#include <cstddef>
#include <string_view>

#include "gfx/raylib.h"
#include "platform/text.h"
#include "ui/text.h"

namespace orrindal::ui {

// The cuts to a byte count from the front and from the back, at character boundaries
// (platform/text.h).
using orrindal::cutBytes;
using orrindal::tailBytes;

// Copies `text` flattened into `out`: tab, line feed and carriage return become a blank, other
// bytes below 32 are dropped, everything else (UTF-8 included) is kept. Stops once `cap` bytes
// are out, never inside a character of the flattened text. Returns the count written.
std::size_t flattenText(std::string_view text, char* out, std::size_t cap);

// Draws `text` in lines of at most `perLine` bytes each, every line ending between two
// characters, at most `maxLines` of them, each line drawn with at most `lineCap` bytes, one every
// `lineStep` pixels from (x, y).
void drawByteLines(std::string_view text, float x, float y, std::size_t perLine,
                   std::size_t lineCap, int maxLines, float lineStep, float size, Color color,
                   const TextStyle& style);

// The byte length of the longest prefix of `text` (ending on a character boundary) no wider than
// `maxWidth`.
std::size_t fitPrefix(std::string_view text, float maxWidth, float size, const TextStyle& style);

// Where `text` is cut to fit `maxWidth` with "..." after it: `keep` bytes of the text, and
// whether the "..." follows (false: the whole text fits as it is).
struct FitCut {
  std::size_t keep;
  bool ellipsis;
};
FitCut fitWithEllipsis(std::string_view text, float maxWidth, float size, const TextStyle& style);
// Draws `text` on one line cut to `maxWidth` with "..." where it does not fit; returns the width
// drawn.
float drawFittedText(std::string_view text, float x, float y, float maxWidth, float size,
                     Color color, const TextStyle& style);

// Where the longest tail of `text` (starting on a character boundary) no wider than `maxWidth`
// begins: 0 when the whole text fits. A text box shows this tail while the caret is at its end.
std::size_t fitSuffixStart(std::string_view text, float maxWidth, float size,
                           const TextStyle& style);

// The first line of `text` wrapped to `maxWidth`: its byte length, breaking after the last blank
// that lets the line fit, or at a character boundary inside a word longer than the width (at
// least one character per line). `*next` is where the following line starts (blanks at the break
// skipped). A line feed ends a line.
std::size_t wrapLine(std::string_view text, float maxWidth, float size, const TextStyle& style,
                     std::size_t* next);

// Draws `text` wrapped at word boundaries (wrapLine) to `maxWidth`, at most `maxLines` lines
// (at least one), one every `lineStep` pixels from (x, y). When text is left over after the last
// line, that line is the rest of the text cut to the width with "...". Returns the lines drawn.
int drawWrappedLines(std::string_view text, float x, float y, float maxWidth, int maxLines,
                     float lineStep, float size, Color color, const TextStyle& style);

}  // namespace orrindal::ui
