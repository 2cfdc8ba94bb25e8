// Where every part of the Editor tab goes, from the panel's rectangle: the file browser column,
// the document tab row, the toolbar with the preview toggle, the text area (split with the
// preview when it is on) and the hint line below it. The document tabs are laid out by
// docTabRow: each as wide as its label needs, scrolled along the row when they do not all fit so
// that the current one shows. Which part of a line the text view shows, by measured width, is
// editLineWindow's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "gfx/raylib.h"
#include "ui/layout.h"
#include "ui/text.h"
#include "workspace/editor.h"

namespace orrindal {

inline constexpr std::size_t kToolbarButtons = 11;

struct EditorLayout {
  Rectangle panel{};
  Rectangle browser{};  // the column
  Vector2 header{};     // the folder's name
  Rectangle up{};       // the ".." row
  std::uint64_t browserRows = 1;
  float tabsX = 0, tabsY = 0, tabsRight = 0;  // the document tab row
  std::array<Rectangle, kToolbarButtons> tools{};
  Rectangle toggle{};             // Preview / Edit
  Rectangle area{};               // the text area (both panes)
  Rectangle editor{}, preview{};  // the editing view and, while the preview is on, the preview
  Vector2 hint{};
  float hintWidth = 0;

  // Entry row i of the browser, counted from the first visible one.
  Rectangle browserRow(std::uint64_t i) const;
};

EditorLayout editorLayout(Rectangle panel, bool preview);
// The height the tab needs (the browser's first rows and a few lines of text): the panel's own
// height when that is enough, as at every window size the window allows.
float editorContentHeight(Rectangle panel);

// One document tab of the row: where it is (when shown) and its close mark.
struct DocTabPlace {
  bool shown = false;
  Rectangle rect{};
  Rectangle close{};    // docTabClose(rect): where the close mark shows and takes its click
  float labelRoom = 0;  // the label (with its dirty mark) is cut to this width
};
struct DocTabRow {
  std::uint64_t first = 0;  // the first tab shown
  std::array<DocTabPlace, kEditorMaxDocs> tabs{};
  bool plusShown = false;
  Rectangle plus{};
};
inline constexpr float kDocTabGap = 4;
inline constexpr float kDocTabMin = 80;
// The close mark of a tab at `tab`: the 16 x 16 square 20 pixels inside its right edge at its
// top. A click in it closes the document, and the "x" is drawn inside it, centred.
Rectangle docTabClose(Rectangle tab);
// The width a tab takes for a label `plainWidth` wide without its dirty mark and `labelWidth`
// with it: the label plus 30, at least 80, widened while a close mark shows so that the label
// with its mark ends 2 pixels before the close mark's square.
float docTabWidth(float plainWidth, float labelWidth, bool closeShown);
// Lays `widths.size()` tabs out from (x, y) to `right`, starting at tab `first` (kept from the
// last frame) moved just enough to show tab `current` when `follow` is set, and the "+" after
// the last shown tab (at the row's right end when tabs are hidden) while `plus` is set.
DocTabRow docTabRow(std::span<const float> widths, float x, float y, float right,
                    std::uint64_t first, std::uint64_t current, bool follow, bool plus);
// The row of one frame with what it keeps between frames: the current tab is shown whenever the
// wheel has not moved the row since the row last showed it, and again once the current document
// or the row's width changes, so a narrower window or a wider label never hides it.
DocTabRow docTabRow(std::span<const float> widths, float x, float y, float right,
                    DocTabScroll& scroll, std::uint64_t current, bool plus);
// A wheel movement over the row (notches above 0: towards the first tab), one tab a notch.
void wheelDocTabs(DocTabScroll& scroll, int notches);

// The part of one line the editing view shows: `count` bytes from byte `first`.
struct EditLineWindow {
  std::size_t first = 0;
  std::size_t count = 0;
};
// Which part of `line` the editing view shows in a text `room` pixels wide, by the widths the
// text measures at `size` in `style`: whole characters from `first` as far as they fit the room.
// A line without the caret (`caret` npos) shows from its start. On the caret's line `first` (the
// start kept from the last frame) moves just enough that the text from it to the caret fits, and
// back while the line's end would leave room unused; a line that fits shows from its start. A
// room below 0 counts as 0.
EditLineWindow editLineWindow(std::string_view line, float room, std::size_t caret,
                              std::size_t first, float size, const ui::TextStyle& style);

// What a fit to `room` pixels needs to see of a long text: the shortest of its prefixes of 64,
// 128, 256, ... bytes (cut between characters) that is wider than the room, or the whole text.
// Fitting, wrapping or cutting with "..." gives on it what it gives on the whole text, while
// only about a line's worth is measured, not up to 64 KiB. A room below 0 counts as 0.
std::string_view runWiderThan(std::string_view text, float room, float size,
                              const ui::TextStyle& style);

// The controls by name for checks: the browser column with `rows` entry rows, the tabs and "+",
// the toolbar, the toggle and the text panes.
ui::LayoutItems editorControls(const EditorLayout& layout, const DocTabRow& row,
                               std::uint64_t rows);

}  // namespace orrindal
