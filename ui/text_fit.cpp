// Flattening, byte lines, cuts with "..." and word wrapping (see text_fit.h).
#include "ui/text_fit.h"

#include <algorithm>

namespace orrindal::ui {

namespace {

constexpr std::string_view kEllipsis = "...";

// Flattens text into out as flattenText does, with no regard for characters: stops when `cap`
// bytes are out or the text ends. `*used` is the count of text bytes read.
std::size_t flattenBytes(std::string_view text, char* out, std::size_t cap, std::size_t* used) {
  std::size_t n = 0, i = 0;
  for (; i < text.size() && n < cap; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\t' || b == '\n' || b == '\r') {
      out[n++] = ' ';
    } else if (b >= 32) {
      out[n++] = static_cast<char>(b);
    }
  }
  *used = i;
  return n;
}

}  // namespace

std::size_t flattenText(std::string_view text, char* out, std::size_t cap) {
  std::size_t used = 0;
  std::size_t n = flattenBytes(text, out, cap, &used);
  if (n < cap || used == text.size()) return n;
  // Stopped by the cap: a character it cut goes whole. Dropped bytes can join or part bytes, so
  // the cut is made on the flattened text: its last three bytes and the (at most three) that
  // would have followed hold every character the cut can touch.
  char window[6];
  const std::size_t back = std::min<std::size_t>(n, 3);
  std::copy(out + n - back, out + n, window);
  const std::size_t ahead = flattenBytes(text.substr(used), window + back, 3, &used);
  return n - back + cutBytes(std::string_view(window, back + ahead), back).size();
}

void drawByteLines(std::string_view text, float x, float y, std::size_t perLine,
                   std::size_t lineCap, int maxLines, float lineStep, float size, Color color,
                   const TextStyle& style) {
  if (perLine == 0) return;
  std::size_t start = 0;
  for (int k = 0; k < maxLines && start < text.size(); ++k) {
    const std::string_view rest = text.substr(start);
    std::size_t len = cutBytes(rest, perLine).size();
    if (len == 0) len = nextCharBoundary(rest, 0);  // a character wider than a line
    drawText(cutBytes(rest.substr(0, len), lineCap), x, y + static_cast<float>(k) * lineStep, size,
             color, style);
    start += len;
  }
}

std::size_t fitPrefix(std::string_view text, float maxWidth, float size, const TextStyle& style) {
  // An empty text fits any width, also one below 0 (the search below needs a byte to cut at).
  if (text.empty() || measureText(text, size, style) <= maxWidth) return text.size();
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
  return charBoundaryAtOrBefore(text, lo);
}

FitCut fitWithEllipsis(std::string_view text, float maxWidth, float size, const TextStyle& style) {
  if (measureText(text, size, style) <= maxWidth) return {text.size(), false};
  // The "..." follows the kept characters as one text would: one spacing between them.
  const float room = maxWidth - measureText(kEllipsis, size, style) - letterSpacing(size, style);
  return {room > 0 ? fitPrefix(text, room, size, style) : 0, true};
}

namespace {

// `kept` followed by "..." as one text would be drawn; the width drawn.
float drawKeptWithEllipsis(std::string_view kept, float x, float y, float size, Color color,
                           const TextStyle& style) {
  if (!kept.empty()) drawText(kept, x, y, size, color, style);
  const float after =
      kept.empty() ? 0 : measureText(kept, size, style) + letterSpacing(size, style);
  drawText(kEllipsis, x + after, y, size, color, style);
  return after + measureText(kEllipsis, size, style);
}

}  // namespace

float drawFittedText(std::string_view text, float x, float y, float maxWidth, float size,
                     Color color, const TextStyle& style) {
  const FitCut cut = fitWithEllipsis(text, maxWidth, size, style);
  if (!cut.ellipsis) {
    drawText(text, x, y, size, color, style);
    return text.empty() ? 0 : measureText(text, size, style);
  }
  return drawKeptWithEllipsis(text.substr(0, cut.keep), x, y, size, color, style);
}

std::size_t fitSuffixStart(std::string_view text, float maxWidth, float size,
                           const TextStyle& style) {
  if (measureText(text, size, style) <= maxWidth) return 0;
  // The width shrinks as the start moves right: the first start that fits, by halving.
  std::size_t lo = 1, hi = text.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (measureText(text.substr(mid), size, style) <= maxWidth) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return charBoundaryAtOrAfter(text, lo);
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
    end = nextCharBoundary(line, 0);  // one character even when it is wider than the box
  }
  std::size_t after = end;
  while (after < line.size() && line[after] == ' ') ++after;
  *next = after;
  // Blanks before the break are not part of the line.
  while (end > 0 && line[end - 1] == ' ') --end;
  return end;
}

int drawWrappedLines(std::string_view text, float x, float y, float maxWidth, int maxLines,
                     float lineStep, float size, Color color, const TextStyle& style) {
  maxLines = std::max(maxLines, 1);
  int drawn = 0;
  while (!text.empty() && drawn < maxLines) {
    const float ly = y + static_cast<float>(drawn) * lineStep;
    std::size_t next = 0;
    const std::size_t len = wrapLine(text, maxWidth, size, style, &next);
    const bool last = drawn + 1 == maxLines;
    const std::string_view rest = text.substr(next);
    const bool more = rest.find_first_not_of(" \n") != std::string_view::npos;
    if (last && more) {
      // The text runs on past the box: as much of this line as fits with "..." after it.
      const std::size_t nl = text.find('\n');
      const std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
      const float room =
          maxWidth - measureText(kEllipsis, size, style) - letterSpacing(size, style);
      const std::size_t keep = room > 0 ? fitPrefix(line, room, size, style) : 0;
      drawKeptWithEllipsis(line.substr(0, keep), x, ly, size, color, style);
      return drawn + 1;
    }
    if (len > 0) drawText(text.substr(0, len), x, ly, size, color, style);
    ++drawn;
    text = rest;
  }
  return drawn;
}

}  // namespace orrindal::ui
