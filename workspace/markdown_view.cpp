// Drawing of the Editor's editing view and preview (see markdown_view.h).
#include "workspace/markdown_view.h"

#include <algorithm>
#include <cmath>

#include "gfx/utf8.h"
#include "ui/font_cache.h"
#include "ui/layout.h"
#include "ui/list_cursor.h"
#include "ui/text_edit.h"
#include "ui/text_fit.h"
#include "workspace/editor_layout.h"
#include "workspace/editor_ui.h"
#include "workspace/markdown.h"
#include "workspace/widgets.h"

namespace orrindal {
namespace {

constexpr Color kAreaFill{15, 22, 31, 255};
constexpr Color kBand{28, 37, 51, 255};
constexpr Color kGreen{99, 214, 139, 255};
constexpr Color kBlue{74, 198, 255, 255};
constexpr Color kGrey{148, 160, 178, 255};
constexpr Color kOrange{255, 183, 76, 255};
constexpr Color kBody{235, 240, 246, 255};
constexpr Color kDim{69, 83, 103, 255};

void frame(Rectangle r, Color border) { drawCard(r, kAreaFill, border); }

// Whether the caret shows in this part of its blink (0.55 of every second).
bool caretPhase() {
  double t = GetTime();
  double frac = t - std::floor(t);
  return frac < 0.55;
}

// The click offset: 0 while the mouse is less than 15 px inside, else (d - 14) / unit.
std::uint64_t clickOffset(float inside, int unit) {
  if (inside < 15) return 0;
  return static_cast<std::uint64_t>(static_cast<long>(inside - 14) / unit);
}

// The part of `line` the view shows in `room` pixels: the caret's line scrolled from `first`,
// every other line from its start.
EditLineWindow shownPart(std::string_view line, float room, std::size_t caret, std::size_t first) {
  return editLineWindow(line, room, caret, first, kEditTextSize, kUiText);
}

}  // namespace

void drawMarkdownEditor(EditorDoc& doc, Rectangle area) {
  const std::string_view text = doc.textView();
  frame(area, doc.editing ? kBlue : kDim);
  const std::uint64_t visLines = visibleEditLines(area.height);
  const float textWidth = ui::atLeast0(area.width - 2 * kEditMargin);
  const std::uint64_t lastLine = countLineFeeds(text);

  doc.first_line = ui::wheelScrollOver(area, doc.first_line, lastLine + 1, visLines);
  if (ui::clickedIn(area)) {
    doc.editing = true;
    const Vector2 m = ui::clickPoint();
    // The row by the line height, then the nearest character boundary by measured widths in the
    // part of the line the last frame showed.
    const std::uint64_t line = doc.first_line + clickOffset(m.y - area.y, kEditLineHeight);
    const std::uint64_t start = lineStartOf(text, line);
    const std::string_view lineText = lineAt(text, start);
    const std::size_t from =
        line == doc.first_column_line
            ? gfx::charBoundaryAtOrBefore(lineText, static_cast<std::size_t>(doc.first_column))
            : 0;
    doc.cursor =
        start + from +
        ui::caretAtX(lineText.substr(from), m.x - area.x - kEditMargin, kEditTextSize, kUiText);
  } else if (ui::clicked()) {
    doc.editing = false;
  }

  const std::uint64_t cursorLine = lineOf(text, doc.cursor);
  const std::uint64_t cursorCol = columnOf(text, doc.cursor);
  doc.first_line = ui::followIndex(doc.first_line, cursorLine, visLines);
  const std::uint64_t caretLineStart = doc.cursor - cursorCol;
  const EditLineWindow caretPart =
      shownPart(lineAt(text, caretLineStart), textWidth, static_cast<std::size_t>(cursorCol),
                static_cast<std::size_t>(doc.first_column));
  doc.first_column = caretPart.first;
  doc.first_column_line = cursorLine;

  const float x = area.x, y = area.y;
  if (text.empty()) {
    drawWrappedUiText("Start typing, or send a recent transcript here from the Last Spoken tab.",
                      x + kEditMargin, y + kEditMargin, textWidth, static_cast<int>(visLines),
                      kEditLineHeight, 16, kGrey);
  }

  std::uint64_t pos = lineStartOf(text, doc.first_line);
  bool inFence = fenceStateAt(text, pos);
  for (std::uint64_t i = 0; i < visLines && doc.first_line + i <= lastLine; ++i) {
    std::string_view line = lineAt(text, pos);
    pos += line.size() + 1;
    EditLineKind kind = classifyEditLine(line, inFence);
    float ly = y + kEditMargin + static_cast<float>(kEditLineHeight * i);
    if (kind == EditLineKind::Fence) inFence = !inFence;
    if (kind == EditLineKind::Code) DrawRectangleRec({x + 4, ly - 1, area.width - 8, 26}, kBand);
    // Clipped at the area's edge: the whole characters that fit, no "..." where the caret may be.
    const EditLineWindow part = doc.first_line + i == cursorLine
                                    ? caretPart
                                    : shownPart(line, textWidth, std::string_view::npos, 0);
    drawUiText(line.substr(part.first, part.count), x + kEditMargin, ly, kEditTextSize,
               editLineColor(kind));
  }

  if (doc.editing && cursorLine >= doc.first_line && cursorLine < doc.first_line + visLines &&
      caretPhase()) {
    std::string_view before =
        text.substr(static_cast<std::size_t>(caretLineStart + caretPart.first),
                    static_cast<std::size_t>(cursorCol - caretPart.first));
    float w = measureUiText(before, kEditTextSize);
    DrawRectangleRec(
        {x + kEditMargin + w,
         y + 16 + static_cast<float>(kEditLineHeight * (cursorLine - doc.first_line)), 2, 20},
        kBlue);
  }
}

namespace {

// Lays the preview out into pieces (see PreviewLayout). Each text that wraps or is cut is
// measured only as far as it can show (runWiderThan), so one long line costs what a short one
// does.
class PreviewLayouter {
 public:
  PreviewLayouter(PreviewLayout& out, Rectangle area) : out_(out), area_(area) {}

  void run();

 private:
  void rect(Rectangle r, Color color) { out_.pieces.push_back({r, color, 0, 0, 0, nullptr}); }
  void label(const char* text, float x, float y, float size, Color color) {
    out_.pieces.push_back({{x, y, 0, 0}, color, size, 0, 0, text});
  }
  void bytes(std::string_view part, float x, float y, float size, Color color) {
    if (part.empty()) return;
    const auto from = static_cast<std::uint32_t>(part.data() - out_.text.data());
    out_.pieces.push_back(
        {{x, y, 0, 0}, color, size, from, static_cast<std::uint32_t>(part.size()), nullptr});
  }
  // `kept` with "..." after it, as one text would be drawn.
  void keptWithEllipsis(std::string_view kept, float x, float y, float size, Color color) {
    bytes(kept, x, y, size, color);
    const float after =
        kept.empty() ? 0 : measureUiText(kept, size) + ui::letterSpacing(size, kUiText);
    label("...", x + after, y, size, color);
  }
  // `text` on one line cut to `maxWidth` with "..." where it does not fit.
  void fitted(std::string_view text, float x, float y, float maxWidth, float size, Color color) {
    const ui::FitCut cut =
        ui::fitWithEllipsis(runWiderThan(text, maxWidth, size, kUiText), maxWidth, size, kUiText);
    if (cut.ellipsis) {
      keptWithEllipsis(text.substr(0, cut.keep), x, y, size, color);
    } else {
      bytes(text, x, y, size, color);
    }
  }
  // `text` wrapped at words to the pane from `x`, one line every `step` pixels from `y`, none
  // reaching past `limit`; the last that fits ends in "..." when more is left. Returns the height
  // used (one step for an empty text).
  float lines(std::string_view text, float x, float y, float right, float limit, float step,
              float size, Color color);

  PreviewLayout& out_;
  Rectangle area_;
};

float PreviewLayouter::lines(std::string_view text, float x, float y, float right, float limit,
                             float step, float size, Color color) {
  if (text.empty()) return step;
  const float maxWidth = right - x;
  const int maxLines = std::max(static_cast<int>((limit - size - y) / step) + 1, 1);
  int drawn = 0;
  while (!text.empty() && drawn < maxLines) {
    const float ly = y + static_cast<float>(drawn) * step;
    std::size_t next = 0;
    const std::size_t len =
        ui::wrapLine(runWiderThan(text, maxWidth, size, kUiText), maxWidth, size, kUiText, &next);
    // The blanks at the break may run on past the part measured.
    while (next < text.size() && text[next] == ' ') ++next;
    const std::string_view rest = text.substr(next);
    if (drawn + 1 == maxLines && rest.find_first_not_of(' ') != std::string_view::npos) {
      // The text runs on past the pane: as much of this line as fits with "..." after it.
      const float room = maxWidth - measureUiText("...", size) - ui::letterSpacing(size, kUiText);
      const std::size_t keep =
          room > 0 ? ui::fitPrefix(runWiderThan(text, room, size, kUiText), room, size, kUiText)
                   : 0;
      keptWithEllipsis(text.substr(0, keep), x, ly, size, color);
      return step * static_cast<float>(drawn + 1);
    }
    bytes(text.substr(0, len), x, ly, size, color);
    ++drawn;
    text = rest;
  }
  return step * static_cast<float>(std::max(drawn, 1));
}

void PreviewLayouter::run() {
  out_.pieces.clear();
  const std::string_view text = out_.text;
  const float x = area_.x;
  const float right = area_.x + area_.width - 14;
  const float bottom = area_.y + area_.height - 14;
  const float limit = area_.y + area_.height - 4;  // inside the frame's border
  float y = area_.y + 14;
  bool inFence = false;
  std::uint64_t pos = 0;
  while (pos <= text.size() && y <= bottom) {
    std::string_view line = lineAt(text, pos);
    PreviewKind kind = classifyPreviewLine(line, inFence);
    std::string_view rest = previewRest(line, kind);
    float advance = static_cast<float>(previewAdvance(kind));
    // Nothing starts where its text would cross the pane's bottom.
    auto fits = [&](float size) { return y + size <= limit; };
    auto wrapped = [&](float lx, float size, Color color) {
      advance = lines(rest, lx, y, right, limit, advance, size, color);
    };
    switch (kind) {
      case PreviewKind::Fence: inFence = !inFence; break;
      case PreviewKind::Code:
        if (!fits(22)) return;
        rect({x + 10, y - 2, area_.width - 20, 24}, kBand);
        fitted(rest, x + 14, y, right - (x + 14), 16, kGreen);
        break;
      case PreviewKind::Heading3:
        if (!fits(20)) return;
        wrapped(x + 14, 20, kBlue);
        break;
      case PreviewKind::Empty: break;
      case PreviewKind::Heading2:
        if (!fits(24)) return;
        wrapped(x + 14, 24, kBlue);
        break;
      case PreviewKind::Heading1:
        if (!fits(28)) return;
        wrapped(x + 14, 28, kBlue);
        break;
      case PreviewKind::Quote:
        if (!fits(22)) return;
        rect({x + 14, y, 3, 22}, kBlue);
        wrapped(x + 26, 17, kGrey);
        break;
      case PreviewKind::TaskDone:
        if (!fits(17)) return;
        label("[x]", x + 14, y, 17, kGreen);
        wrapped(x + 44, 17, kBody);
        break;
      case PreviewKind::TaskOpen:
        if (!fits(17)) return;
        label("[ ]", x + 14, y, 17, kGrey);
        wrapped(x + 44, 17, kBody);
        break;
      case PreviewKind::Bullet:
        if (!fits(17)) return;
        label("-", x + 14, y, 17, kOrange);
        wrapped(x + 28, 17, kBody);
        break;
      case PreviewKind::Rule: rect({x + 14, y + 8, area_.width - 28, 1}, kDim); break;
      case PreviewKind::Plain:
        if (!fits(17)) return;
        wrapped(x + 14, 17, kBody);
        break;
    }
    y += advance;
    if (pos + line.size() >= text.size()) break;  // that was the last line
    pos += line.size() + 1;
  }
}

bool sameRect(Rectangle a, Rectangle b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

void drawMarkdownPreview(const EditorDoc& doc, Rectangle area, PreviewLayout& kept) {
  frame(area, kDim);
  const std::string_view text = doc.textView();
  const Font* font = ui::loadedFont(kUiText);
  if (!kept.valid || kept.text != text || !sameRect(kept.area, area) || kept.font != font) {
    kept.text.assign(text);
    kept.area = area;
    kept.font = font;
    PreviewLayouter(kept, area).run();
    kept.valid = true;
  }
  const std::string_view laid = kept.text;
  for (const PreviewPiece& p : kept.pieces) {
    if (p.size == 0) {
      DrawRectangleRec(p.rect, p.color);
    } else {
      drawUiText(p.label ? std::string_view(p.label) : laid.substr(p.from, p.length), p.rect.x,
                 p.rect.y, p.size, p.color);
    }
  }
}

}  // namespace orrindal
