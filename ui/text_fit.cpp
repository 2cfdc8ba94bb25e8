// Flattening, byte lines, cuts with "..." and word wrapping (see text_fit.h).
#include "ui/text_fit.h"

#include <algorithm>

#include "gfx/utf8.h"

namespace orrindal::ui {

namespace {
constexpr std::string_view kEllipsis = "...";
}  // namespace

std::size_t flattenText(std::string_view text, char* out, std::size_t cap) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < cap; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\t' || b == '\n' || b == '\r') {
      out[n++] = ' ';
    } else if (b >= 32) {
      out[n++] = static_cast<char>(b);
    }
  }
  return n;
}

void drawByteLines(std::string_view text, float x, float y, std::size_t perLine,
                   std::size_t lineCap, int maxLines, float lineStep, float size, Color color,
                   const TextStyle& style) {
  if (perLine == 0) return;
  for (int k = 0; k < maxLines; ++k) {
    const std::size_t start = static_cast<std::size_t>(k) * perLine;
    if (start >= text.size()) break;
    const std::size_t len = std::min({text.size() - start, perLine, lineCap});
    drawText(text.substr(start, len), x, y + static_cast<float>(k) * lineStep, size, color, style);
  }
}

std::size_t fitPrefix(std::string_view text, float maxWidth, float size, const TextStyle& style) {
  if (measureText(text, size, style) <= maxWidth) return text.size();
  // Width grows with the prefix: the longest fitting one is found by halving over bytes, then
  // moved back to the character boundary at or before it.
  std::size_t lo = 0, hi = text.size() - 1;
  while (lo < hi) {
    std::size_t mid = (lo + hi + 1) / 2;
    if (measureText(text.substr(0, mid), size, style) <= maxWidth) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return gfx::charBoundaryAtOrBefore(text, lo);
}

FitCut fitWithEllipsis(std::string_view text, float maxWidth, float size, const TextStyle& style) {
  if (measureText(text, size, style) <= maxWidth) return {text.size(), false};
  // The "..." follows the kept characters as one text would: one spacing between them.
  const float room = maxWidth - measureText(kEllipsis, size, style) - letterSpacing(size, style);
  return {room > 0 ? fitPrefix(text, room, size, style) : 0, true};
}

void drawFittedText(std::string_view text, float x, float y, float maxWidth, float size,
                    Color color, const TextStyle& style) {
  const FitCut cut = fitWithEllipsis(text, maxWidth, size, style);
  const std::string_view kept = text.substr(0, cut.keep);
  if (!kept.empty() || !cut.ellipsis) drawText(kept, x, y, size, color, style);
  if (cut.ellipsis) {
    const float after = kept.empty() ? 0 : measureText(kept, size, style) + letterSpacing(size, style);
    drawText(kEllipsis, x + after, y, size, color, style);
  }
}

std::size_t wrapLine(std::string_view text, float maxWidth, float size, const TextStyle& style,
                     std::size_t* next) {
  const std::size_t nl = text.find('\n');
  const std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
  std::size_t end = fitPrefix(line, maxWidth, size, style);
  if (end == line.size()) {
    *next = nl == std::string_view::npos ? text.size() : nl + 1;
    return end;
  }
  // Break after the last blank inside the fitting part, when there is one.
  const std::size_t blank = line.substr(0, end + 1).find_last_of(' ');
  if (blank != std::string_view::npos && blank > 0) {
    end = blank;
  } else if (end == 0) {
    end = gfx::nextCharBoundary(line, 0);  // one character even when it is wider than the box
  }
  std::size_t after = end;
  while (after < line.size() && line[after] == ' ') ++after;
  *next = after;
  // Blanks before the break are not part of the line.
  while (end > 0 && line[end - 1] == ' ') --end;
  return end;
}

}  // namespace orrindal::ui
