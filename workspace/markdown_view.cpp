// Drawing of the Editor's editing view and preview (see markdown_view.h).
#include "workspace/markdown_view.h"

#include <cmath>

#include "ui/list_cursor.h"
#include "workspace/editor_ui.h"
#include "workspace/markdown.h"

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

void frame(Rectangle r, Color border) {
  ws::drawCard(r, kAreaFill, border);
}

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

}  // namespace

void drawMarkdownEditor(EditorDoc& doc, Rectangle area) {
  const std::string_view text = doc.textView();
  frame(area, doc.editing ? kBlue : kDim);
  const std::uint64_t visLines = visibleEditLines(area.height);
  const std::uint64_t visCols = visibleEditColumns(area.width);

  if (ws::mouseIn(area)) {
    doc.first_line =
        ui::wheelScroll(doc.first_line, ws::wheelOver(area), countLineFeeds(text) + 1, visLines);
    if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
      doc.editing = true;
      Vector2 m = GetMousePosition();
      std::uint64_t line = doc.first_line + clickOffset(m.y - area.y, kEditLineHeight);
      std::uint64_t column = doc.first_column + clickOffset(m.x - area.x, kEditColumnWidth);
      doc.cursor = cursorForClick(text, line, column);
    }
  } else if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
    doc.editing = false;
  }

  const std::uint64_t cursorLine = lineOf(text, doc.cursor);
  const std::uint64_t cursorCol = columnOf(text, doc.cursor);
  doc.first_line = ui::followIndex(doc.first_line, cursorLine, visLines);
  doc.first_column = ui::followIndex(doc.first_column, cursorCol, visCols);

  const float x = area.x, y = area.y;
  if (text.empty()) {
    ws::drawText("Start typing, or send a recent transcript here from the Last Spoken tab.",
                 x + kEditMargin, y + kEditMargin, 16, kGrey);
  }

  std::uint64_t pos = lineStartOf(text, doc.first_line);
  bool inFence = fenceStateBefore(text, doc.first_line);
  const std::uint64_t lastLine = countLineFeeds(text);
  for (std::uint64_t i = 0; i < visLines && doc.first_line + i <= lastLine; ++i) {
    std::string_view line = lineAt(text, pos);
    pos += line.size() + 1;
    EditLineKind kind = classifyEditLine(line, inFence);
    float ly = y + kEditMargin + static_cast<float>(kEditLineHeight * i);
    if (kind == EditLineKind::Fence) inFence = !inFence;
    if (kind == EditLineKind::Code) DrawRectangleRec({x + 4, ly - 1, area.width - 8, 26}, kBand);
    if (doc.first_column < line.size()) {
      std::string_view part = line.substr(static_cast<std::size_t>(doc.first_column));
      part = part.substr(0, static_cast<std::size_t>(visCols));
      ws::drawText(part, x + kEditMargin, ly, kEditTextSize, editLineColor(kind));
    }
  }

  if (doc.editing && cursorLine >= doc.first_line && cursorLine < doc.first_line + visLines &&
      cursorCol >= doc.first_column && cursorCol < doc.first_column + visCols && caretPhase()) {
    std::uint64_t lineStart = doc.cursor - cursorCol;
    std::string_view before = text.substr(static_cast<std::size_t>(lineStart + doc.first_column),
                                          static_cast<std::size_t>(cursorCol - doc.first_column));
    float w = ws::measureText(before, kEditTextSize);
    DrawRectangleRec({x + kEditMargin + w,
                      y + 16 + static_cast<float>(kEditLineHeight * (cursorLine - doc.first_line)),
                      2, 20},
                     kBlue);
  }
}

void drawMarkdownPreview(const EditorDoc& doc, Rectangle area) {
  frame(area, kDim);
  const std::string_view text = doc.textView();
  const float x = area.x;
  const float bottom = area.y + area.height - 14;
  float y = area.y + 14;
  bool inFence = false;
  std::uint64_t pos = 0;
  while (pos <= text.size() && y <= bottom) {
    std::string_view line = lineAt(text, pos);
    PreviewKind kind = classifyPreviewLine(line, inFence);
    std::string_view rest = previewRest(line, kind);
    switch (kind) {
      case PreviewKind::Fence: inFence = !inFence; break;
      case PreviewKind::Code:
        DrawRectangleRec({x + 10, y - 2, area.width - 20, 24}, kBand);
        ws::drawText(rest, x + 14, y, 16, kGreen);
        break;
      case PreviewKind::Heading3: ws::drawText(rest, x + 14, y, 20, kBlue); break;
      case PreviewKind::Empty: break;
      case PreviewKind::Heading2: ws::drawText(rest, x + 14, y, 24, kBlue); break;
      case PreviewKind::Heading1: ws::drawText(rest, x + 14, y, 28, kBlue); break;
      case PreviewKind::Quote:
        DrawRectangleRec({x + 14, y, 3, 22}, kBlue);
        ws::drawText(rest, x + 26, y, 17, kGrey);
        break;
      case PreviewKind::TaskDone:
        ws::drawText("[x]", x + 14, y, 17, kGreen);
        ws::drawText(rest, x + 44, y, 17, kBody);
        break;
      case PreviewKind::TaskOpen:
        ws::drawText("[ ]", x + 14, y, 17, kGrey);
        ws::drawText(rest, x + 44, y, 17, kBody);
        break;
      case PreviewKind::Bullet:
        ws::drawText("-", x + 14, y, 17, kOrange);
        ws::drawText(rest, x + 28, y, 17, kBody);
        break;
      case PreviewKind::Rule:
        DrawRectangleRec({x + 14, y + 8, area.width - 28, 1}, kDim);
        break;
      case PreviewKind::Plain: ws::drawText(rest, x + 14, y, 17, kBody); break;
    }
    y += static_cast<float>(previewAdvance(kind));
    if (pos + line.size() >= text.size()) break;  // that was the last line
    pos += line.size() + 1;
  }
}

}  // namespace orrindal
