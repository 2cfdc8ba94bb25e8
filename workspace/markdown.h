// The markdown rules of the Editor's two views, as pure functions without a window: the colour
// class of a line in the editing view, the block kind of a line in the preview, fence tracking,
// and the line/column arithmetic the editing view uses to place the cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "gfx/raylib.h"

namespace orrindal {

// ---- editing view ----

enum class EditLineKind {
  Fence,    // "```..." (longer than 2 bytes): flips the fence state
  Code,     // inside a fenced block
  Heading,  // "# ", "## ", "### "
  Quote,    // "> "
  Task,     // "- [ ] ", "- [x] ", "- [X] "
  Bullet,   // "- ", "* "
  Rule,     // "---..."
  Bold,     // a plain line holding "**"
  Link,     // a plain line holding "]("
  Plain,
};

// The first rule that matches the whole line; `inFence` is the state before the line.
EditLineKind classifyEditLine(std::string_view line, bool inFence);
Color editLineColor(EditLineKind kind);

// ---- preview ----

enum class PreviewKind {
  Fence,     // "```...": nothing drawn, flips the fence state
  Code,      // inside a block: band + green text
  Heading3,  // "### "
  Empty,
  Heading2,  // "## "
  Heading1,  // "# "
  Quote,     // "> "
  TaskDone,  // "- [x] ", "- [X] "
  TaskOpen,  // "- [ ] "
  Bullet,    // "- ", "* "
  Rule,      // "---..."
  Plain,
};

PreviewKind classifyPreviewLine(std::string_view line, bool inFence);
// Pixels the preview moves down after a line of this kind.
int previewAdvance(PreviewKind kind);
// The part of the line drawn after its marker (the whole line for Code and Plain).
std::string_view previewRest(std::string_view line, PreviewKind kind);

// ---- lines ----

// True when the line flips the fence state (longer than 2 bytes, beginning with "```").
bool isFenceLine(std::string_view line);
// The line starting at byte `start` (up to its LF or the text end, LF excluded).
std::string_view lineAt(std::string_view text, std::uint64_t start);
// Number of LF bytes in the text.
std::uint64_t countLineFeeds(std::string_view text);
// Byte offset where line `index` starts, or the text length past the last line.
std::uint64_t lineStartOf(std::string_view text, std::uint64_t index);
// The fence state at the start of line `index` (flips of every earlier line).
bool fenceStateBefore(std::string_view text, std::uint64_t index);
// The same at byte `pos`, the start of a line (flips of every line before it).
bool fenceStateAt(std::string_view text, std::uint64_t pos);

// ---- editing-view geometry ----

inline constexpr int kEditLineHeight = 26;
inline constexpr int kEditTextSize = 18;
inline constexpr int kEditMargin = 14;

// (height - 28) / 26, at least 1.
std::uint64_t visibleEditLines(float height);
// The cursor for a target line / byte column: the start of the line (the text end past the
// last line), then forward by up to `column` bytes, stopping before an LF or at the text end.
std::uint64_t cursorForClick(std::string_view text, std::uint64_t line, std::uint64_t column);

}  // namespace orrindal
