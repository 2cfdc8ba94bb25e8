// The Editor tab's layout and its document tab row (see editor_layout.h).
#include "workspace/editor_layout.h"

#include <algorithm>
#include <cmath>

#include "gfx/utf8.h"
#include "ui/layout.h"
#include "ui/text_fit.h"

namespace orrindal {

namespace {

constexpr float kColumn = 256;   // the text column starts this far right of the panel
constexpr float kHintRoom = 34;  // below the text area: its shadow, a gap and the hint line
constexpr float kPlusWidth = 30;
constexpr float kTabHeight = 32;

}  // namespace

Rectangle EditorLayout::browserRow(std::uint64_t i) const {
  return {browser.x + 8, panel.y + 64 + 24.0f * static_cast<float>(i), 224, 24};
}

EditorLayout editorLayout(Rectangle p, bool preview) {
  EditorLayout l;
  l.panel = p;
  // A window manager may make the window smaller than it asks for, down to 1 x 1: no part is
  // then laid out narrower or lower than nothing (the views would measure text into a negative
  // room), the parts past the panel's edge are simply not seen.
  l.browser = {p.x + 8, p.y + 8, 240, ui::atLeast0(p.height - 16)};
  l.header = {l.browser.x + 10, l.browser.y + 10};
  l.up = {l.browser.x + 8, l.browser.y + 30, 224, 24};
  l.browserRows = static_cast<std::uint64_t>(std::max(1L, (static_cast<long>(p.height) - 76) / 24));
  const float x0 = p.x + kColumn;
  const float right = p.x + p.width - 8;
  l.tabsX = x0;
  l.tabsY = p.y + 8;
  l.tabsRight = right;
  for (std::size_t i = 0; i < kToolbarButtons; ++i) {
    l.tools[i] = {x0 + 40.0f * static_cast<float>(i), p.y + 44, 36, 30};
  }
  // 48 pixels after the last button's left edge; where the panel ends sooner, against its edge.
  const float toggleX = std::min(l.tools[kToolbarButtons - 1].x + 48, right - 70);
  l.toggle = {toggleX, p.y + 44, 70, 30};
  l.area = {x0, p.y + 84, ui::atLeast0(p.width - 264), ui::atLeast0(p.height - 84 - kHintRoom)};
  if (preview) {
    const float half = l.area.width / 2;
    l.editor = {l.area.x, l.area.y, ui::atLeast0(half - 4), l.area.height};
    l.preview = {l.area.x + half + 4, l.area.y, ui::atLeast0(half - 4), l.area.height};
  } else {
    l.editor = l.area;
  }
  l.hint = {x0, p.y + p.height - 26};
  l.hintWidth = ui::atLeast0(right - x0);
  return l;
}

float editorContentHeight(Rectangle p) {
  // Three lines of text in the area: its 28 pixels of insets and three 26-pixel lines.
  constexpr float kAreaMin = 28 + 3 * 26;
  return std::max(p.height, 84 + kAreaMin + kHintRoom);
}

Rectangle docTabClose(Rectangle tab) { return {tab.x + tab.width - 20, tab.y, 16, 16}; }

float docTabWidth(float plainWidth, float labelWidth, bool closeShown) {
  float w = std::max(kDocTabMin, plainWidth + 30);
  // The label starts 10 in; the close square starts 20 before the right edge; 2 pixels between
  // them, in whole pixels.
  if (closeShown) w = std::max(w, std::ceil(labelWidth) + 32);
  return w;
}

DocTabRow docTabRow(std::span<const float> widths, float x, float y, float right,
                    std::uint64_t first, std::uint64_t current, bool follow, bool plus) {
  DocTabRow row;
  const std::uint64_t n = widths.size();
  // A tab never grows past the row (less the "+"): its label is cut instead.
  const float maxTab = std::max(kDocTabMin, right - x - (plus ? kPlusWidth + kDocTabGap : 0));
  auto width = [&](std::uint64_t i) { return std::min(widths[i], maxTab); };
  float total = 0;
  for (std::uint64_t i = 0; i < n; ++i) total += width(i) + kDocTabGap;
  const bool fits = total + (plus ? kPlusWidth : 0) <= right - x;
  // Room for tabs; with hidden tabs the "+" keeps its place at the right end.
  const float room = right - x - (plus && !fits ? kPlusWidth + kDocTabGap : 0);
  // The tabs from `from` that fit in the room.
  auto lastShown = [&](std::uint64_t from) {
    float used = 0;
    std::uint64_t last = from;
    for (std::uint64_t i = from; i < n; ++i) {
      used += width(i);
      if (i > from && used > room) break;
      last = i;
      used += kDocTabGap;
    }
    return last;
  };
  first = fits ? 0 : std::min(first, n == 0 ? 0 : n - 1);
  if (!fits && follow && current < n) {
    if (current < first) first = current;
    while (first < current && lastShown(first) < current) ++first;
  }
  // No room wasted at the end: pull the row back while an earlier tab still fits.
  while (!fits && first > 0 && lastShown(first - 1) == n - 1) --first;
  row.first = first;
  float at = x;
  const std::uint64_t last = n == 0 ? 0 : lastShown(first);
  for (std::uint64_t i = first; n > 0 && i <= last; ++i) {
    DocTabPlace& t = row.tabs[i];
    t.shown = true;
    t.rect = {at, y, width(i), kTabHeight};
    t.close = docTabClose(t.rect);
    t.labelRoom = width(i) - 30;
    at += width(i) + kDocTabGap;
  }
  if (plus) {
    row.plusShown = true;
    row.plus = {fits ? at : right - kPlusWidth, y, kPlusWidth, kTabHeight};
  }
  return row;
}

DocTabRow docTabRow(std::span<const float> widths, float x, float y, float right,
                    DocTabScroll& scroll, std::uint64_t current, bool plus) {
  const float width = right - x;
  const bool follow = !scroll.wheeled || scroll.followed != current || scroll.width != width;
  const DocTabRow row = docTabRow(widths, x, y, right, scroll.first, current, follow, plus);
  scroll.first = row.first;
  if (follow) {
    scroll.wheeled = false;
    scroll.followed = current;
    scroll.width = width;
  }
  return row;
}

void wheelDocTabs(DocTabScroll& scroll, int notches) {
  if (notches == 0) return;
  if (notches > 0 && scroll.first > 0) --scroll.first;
  if (notches < 0) ++scroll.first;
  scroll.wheeled = true;
}

EditLineWindow editLineWindow(std::string_view line, float room, std::size_t caret,
                              std::size_t first, float size, const ui::TextStyle& style) {
  // A view narrower than its margins has no room, not less than none.
  room = ui::atLeast0(room);
  // Only a run of characters just longer than what can show is measured, not the whole line (up
  // to 64 KiB): runs double from 256 bytes until one is wider than the room or holds all there is.
  auto wider = [&](std::string_view run) { return ui::measureText(run, size, style) > room; };
  // Where the longest tail of line[0, end) that fits the room starts.
  auto fittingTailStart = [&](std::size_t end) {
    std::string_view run;
    for (std::size_t n = 256;; n *= 2) {
      run = ui::tailBytes(line.substr(0, end), n);
      if (run.size() == end || wider(run)) break;
    }
    return end - run.size() + ui::fitSuffixStart(run, room, size, style);
  };
  EditLineWindow w;
  if (caret != std::string_view::npos && !line.empty()) {
    caret = gfx::charBoundaryAtOrBefore(line, std::min(caret, line.size()));
    first = gfx::charBoundaryAtOrBefore(line, std::min(first, caret));
    // Just far enough right that the caret shows, then back while the end leaves room unused.
    first = std::max(first, fittingTailStart(caret));
    w.first = std::min(first, fittingTailStart(line.size()));
  }
  w.count = ui::fitPrefix(runWiderThan(line.substr(w.first), room, size, style), room, size, style);
  return w;
}

std::string_view runWiderThan(std::string_view text, float room, float size,
                              const ui::TextStyle& style) {
  room = ui::atLeast0(room);
  for (std::size_t n = 64;; n *= 2) {
    const std::string_view run = ui::cutBytes(text, n);
    if (run.size() == text.size() || ui::measureText(run, size, style) > room) return run;
  }
}

ui::LayoutItems editorControls(const EditorLayout& l, const DocTabRow& row, std::uint64_t rows) {
  ui::LayoutItems items{{"browser", l.browser}};
  items.push_back({"..", l.up, 0});
  for (std::uint64_t i = 0; i < std::min(rows, l.browserRows); ++i) {
    items.push_back({"browser row", l.browserRow(i), 0});
  }
  for (const DocTabPlace& t : row.tabs) {
    if (t.shown) items.push_back({"document tab", t.rect});
  }
  if (row.plusShown) items.push_back({"+", row.plus});
  for (const Rectangle& r : l.tools) items.push_back({"tool", r});
  items.push_back({"Preview", l.toggle});
  items.push_back({"text area", l.editor});
  if (l.preview.width > 0) items.push_back({"preview", l.preview});
  return items;
}

}  // namespace orrindal
