// The snippets window: loading, the query and selection, the frame loop, drawing and pasting.
#include "listen/snippets_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/paste.h"
#include "gfx/gfx_ext.h"
#include "gfx/raylib.h"
#include "gfx/utf8.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/overlay.h"
#include "ui/layout.h"
#include "ui/small_window.h"
#include "ui/text_edit.h"
#include "ui/text_fit.h"

namespace orrindal {
namespace {

constexpr int kWidth = 880;
constexpr int kHeight = 600;
constexpr Color kSelectFill{31, 46, 72, 255};
constexpr Color kRowFill{21, 21, 30, 255};
constexpr Color kAccent{77, 179, 255, 255};
constexpr Color kRowLine{58, 58, 74, 255};
constexpr Color kSearchFill{18, 18, 28, 255};
constexpr float kRowTop = 124;
constexpr float kRowHeight = 52;
constexpr float kRowStep = 58;
constexpr ui::SmallWindowRows kRows{kRowTop, kRowHeight, kRowStep, kSnippetRows};
constexpr std::size_t kDisplayMaxBytes = 507;

// Where the window's parts go in a window `width` x `height` (880 x 600 as it asks).
struct SnippetsLayout : ui::SmallWindowLayout {
  float right;    // the right edge of the search box and the rows (862 at 880)
  float textMax;  // the room of a row's text (820 at 880)
};

SnippetsLayout layoutFor(int width, int height) {
  const ui::SmallWindowLayout window = ui::smallWindowLayout(width, height, kRows);
  const float right = std::max(window.width - 18, 18.0f);
  return {window, right, ui::atLeast0(right - 12 - 30)};
}

void drawRow(const SnippetsLayout& l, const Snippet& s, float top, bool selected,
             std::int64_t now) {
  Rectangle row{18, top, l.right - 18, kRowHeight};
  DrawRectangleRec(row, selected ? kSelectFill : kRowFill);
  DrawRectangleLinesEx(row, 2, selected ? kAccent : kRowLine);
  drawOverlayText(snippetKindName(s.kind), 30, top + 6, 11, selected ? kAccent : kOverlayDim);
  std::string age = snippetAgeText(now, s.ts);
  if (!age.empty())
    drawOverlayText(age, l.right - 12 - measureOverlayText(age, 11), top + 6, 11, kOverlayDim);
  // Cut to the row with "...", between two characters.
  ui::drawFittedText(snippetDisplayText(s.text), 30, top + 24, l.textMax, 16, kOverlayLight,
                     kOverlayFont);
}

void drawFrame(const SnippetsLayout& l, const SnippetsView& view, const std::string& empty_text) {
  BeginDrawing();
  ClearBackground(kOverlayBackground);
  DrawRectangleRec(l.panel, kOverlayBackground);
  DrawRectangleLinesEx(l.panel, 2, kOverlayLight);
  const float textRoom = ui::atLeast0(l.right - 24);
  ui::drawFittedText("Snippets", 24, 18, textRoom, 22, kOverlayLight, kOverlayFont);
  ui::drawFittedText(
      "Fuzzy search of typed and clipboard history. [Enter] paste   [Esc] close   [Ctrl+U] clear",
      24, 48, textRoom, 12, kOverlayDim, kOverlayFont);
  Rectangle box{18, 76, l.right - 18, 32};
  DrawRectangleRec(box, kSearchFill);
  DrawRectangleLinesEx(box, 2, kAccent);
  drawOverlayText("Search:", 28, 85, 13, kOverlayDim);
  std::string counter = strCat(view.results.size(), "/", view.entries().size());
  const float counterX = l.right - 10 - measureOverlayText(counter, 13);
  drawOverlayText(counter, counterX, 85, 13, kOverlayDim);
  // A long query shows its end, where the typing is, up to the counter.
  const std::string query = view.query + "_";
  const float room = ui::atLeast0(counterX - 12 - 88);
  drawOverlayText(std::string_view(query).substr(ui::fitSuffixStart(query, room, 16, kOverlayFont)),
                  88, 83, 16, kOverlayLight);
  if (view.results.empty()) {
    ui::drawFittedText(empty_text, 24, 130, textRoom, 16, kOverlayDim, kOverlayFont);
  } else {
    std::int64_t now = nowMillis();
    for (std::size_t i = 0; i < l.rows && view.rows.first + i < view.results.size(); ++i) {
      std::size_t r = view.rows.first + i;
      drawRow(l, view.entries()[view.results[r]], kRowTop + kRowStep * static_cast<float>(i),
              r == view.rows.selected, now);
    }
  }
  EndDrawing();
}

// A text that reached neither the focused window nor the clipboard was not pasted: no paste
// entry, no line that says so, and the mode fails. A text that only reached the clipboard is
// recorded as chosen, and the line says where it waits.
Result<> pasteChosen(const std::string& text) {
  auto route = pasteOrCopyRoute(text, "snippet paste", "copying to clipboard");
  if (!route) return Unexpected(route.error());
  (void)appendSnippet(SnippetKind::paste, text);
  if (*route == PasteRoute::pasted)
    logInfo("snippet pasted (", text.size(), " bytes)");
  else
    logInfo("snippet is on the clipboard, not pasted (", text.size(), " bytes)");
  return {};
}

}  // namespace

bool subsequenceMatch(std::string_view text, std::string_view query) {
  // Folded as the library search folds names, so "lodz" finds "Łódź" as it does there.
  return foldedSubsequenceMatch(foldCaseAndAccents(text), foldCaseAndAccents(query));
}

bool foldedSubsequenceMatch(std::string_view folded_text, std::string_view folded_query) {
  // Each query byte is looked for with memchr, which scans many bytes a step: a text that lacks
  // one is passed over at memory speed, and the scan stops at the first whole match.
  if (folded_text.size() < folded_query.size()) return false;  // an empty text among them
  const char* at = folded_text.data();
  const char* const end = at + folded_text.size();
  for (char q : folded_query) {
    const void* found = std::memchr(at, q, static_cast<std::size_t>(end - at));
    if (found == nullptr) return false;
    at = static_cast<const char*>(found) + 1;
  }
  return true;
}

SnippetsView::SnippetsView(std::vector<Snippet> loaded) : entries_(std::move(loaded)) {
  // Folding never lengthens a text. A full log folds to 64 MiB: its buffer is taken on huge pages,
  // so opening the window does not pay a page fault for every 4 KiB of it.
  std::size_t total = 0;
  for (const Snippet& e : entries_) total += e.text.size();
  folded_ = LargeBuffer(total, false);
  folded_end_.reserve(entries_.size());
  char* const out = static_cast<char*>(folded_.data());
  std::size_t at = 0;
  for (const Snippet& e : entries_) {
    const std::string folded = foldCaseAndAccents(e.text);
    if (!folded.empty()) std::memcpy(out + at, folded.data(), folded.size());
    at += folded.size();
    folded_end_.push_back(at);
  }
  recompute();
}

std::string_view SnippetsView::foldedText(std::size_t i) const {
  const std::size_t from = i == 0 ? 0 : folded_end_[i - 1];
  const char* const base = static_cast<const char*>(folded_.data());
  return base == nullptr ? std::string_view()
                         : std::string_view(base + from, folded_end_[i] - from);
}

bool SnippetsView::typeChar(int codepoint) {
  char bytes[4];
  const std::size_t n = ui::isTextCodepoint(codepoint) ? gfx::encodeUtf8(codepoint, bytes) : 0;
  if (n == 0 || query.size() + n > kSnippetQueryMax) return false;
  query.append(bytes, n);
  return true;
}

bool SnippetsView::backspace() {
  if (query.empty()) return false;
  query.resize(gfx::prevCharBoundary(query, query.size()));
  return true;
}

void SnippetsView::clearQuery() { query.clear(); }

void SnippetsView::recompute() {
  folded_query_ = foldCaseAndAccents(query);
  results.clear();  // keeps its room: no allocation after the first keystroke
  for (std::size_t i = 0; i < entries_.size() && results.size() < kSnippetsMaxEntries; ++i)
    if (foldedSubsequenceMatch(foldedText(i), folded_query_)) results.push_back(i);
  rows.reset();
}

void SnippetsView::down() { rows.down(results.size(), visible); }

void SnippetsView::up() { rows.up(results.size(), visible); }

void SnippetsView::pageDown() { rows.pageDown(results.size(), visible); }

void SnippetsView::pageUp() { rows.pageUp(results.size(), visible); }

std::string snippetAgeText(std::int64_t now_ms, std::int64_t ts) {
  if (ts <= 0) return {};
  std::int64_t d = now_ms - ts;
  if (d < 0) return "now";
  if (d < 60'000) return strCat(d / 1000, "s ago");
  if (d < 3'600'000) return strCat(d / 60'000, "m ago");
  if (d < 86'400'000) return strCat(d / 3'600'000, "h ago");
  return strCat(d / 86'400'000, "d ago");
}

std::string snippetDisplayText(std::string_view text) {
  std::string out;
  // Character by character: stops once past the limit, so only between two characters.
  for (std::size_t i = 0, next = 0; i < text.size() && out.size() <= kDisplayMaxBytes; i = next) {
    next = gfx::nextCharBoundary(text, i);
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\t' || b == '\n' || b == '\r')
      out += "\xC2\xB7";
    else if (b >= 32)
      out.append(text.substr(i, next - i));
  }
  return out;
}

void printSnippetsLoadFailed(Error e) { logError("snippets load failed: ", e); }

Result<> runSnippetsOverlay() {
  auto path = snippetsPath();
  if (!path) {
    printSnippetsLoadFailed(path.error());
    return Unexpected(path.error());
  }
  auto loaded = loadSnippets(*path);
  if (!loaded) {
    printSnippetsLoadFailed(loaded.error());
    return Unexpected(loaded.error());
  }
  const std::string empty_text =
      loaded->empty() ? "No snippets yet. Dictate, type or copy something to get started."
                      : "No matches.";
  SnippetsView view(std::move(*loaded));
  ui::SmallWindow window(kWidth, kHeight, "Orrindal Snippets");
  if (!window.ready()) return Unexpected(Error::WindowInitFailed);
  bool closing = WindowShouldClose();
  while (!closing) {
    // The frame's keys and characters in arrival order; the results follow every change of the
    // query before the next key moves in them.
    bool changed = false;
    for (const InputEvent& e : GetInputEvents()) {
      if (e.kind == INPUT_EVENT_CHAR) {
        changed |= view.typeChar(e.codepoint);
        continue;
      }
      if (e.key == KEY_ESCAPE) return {};
      if (e.key == KEY_BACKSPACE) {
        changed |= view.backspace();
      } else if (e.key == KEY_U && ui::ctrlHeld(e)) {
        view.clearQuery();
        changed = true;
      }
      if (std::exchange(changed, false)) view.recompute();
      if (view.results.empty()) continue;
      switch (e.key) {
        case KEY_DOWN: view.down(); break;
        case KEY_UP: view.up(); break;
        case KEY_PAGE_DOWN: view.pageDown(); break;
        case KEY_PAGE_UP: view.pageUp(); break;
        case KEY_ENTER:
        case KEY_KP_ENTER: {
          // The keystroke must reach the window that had the focus, so this one goes first.
          std::string text = view.entries()[view.results[view.rows.selected]].text;
          window.close();
          return pasteChosen(text);
        }
        default: break;
      }
    }
    if (changed) view.recompute();
    // Laid out for the size the window has now: the window system may shrink it at any time.
    const SnippetsLayout layout = layoutFor(GetScreenWidth(), GetScreenHeight());
    if (view.visible != layout.rows) {
      view.visible = layout.rows;
      view.rows.follow(view.results.size(), view.visible);
    }
    drawFrame(layout, view, empty_text);
    closing = WindowShouldClose();
  }
  return {};
}

}  // namespace orrindal
