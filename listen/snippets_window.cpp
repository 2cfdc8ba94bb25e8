// The snippets window: loading, the query and selection, the frame loop, drawing and pasting.
#include "listen/snippets_window.h"

#include <algorithm>

#include "app/clipboard.h"
#include "gfx/raylib.h"
#include "listen/paste_text.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "speech/overlay.h"
#include "ui/small_window.h"

namespace orrindal {
namespace {

constexpr int kWidth = 880;
constexpr int kHeight = 600;
constexpr Color kSelectFill{31, 46, 72, 255};
constexpr Color kRowFill{21, 21, 30, 255};
constexpr Color kAccent{77, 179, 255, 255};
constexpr Color kRowLine{58, 58, 74, 255};
constexpr Color kSearchFill{18, 18, 28, 255};
constexpr float kTextMaxWidth = 820;
constexpr std::size_t kDisplayMaxBytes = 507;

unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The longest prefix of `text` no wider than the row allows, ending in "..." when cut (and
// more than two bytes remain).
std::string fitRowText(std::string text) {
  if (measureOverlayText(text, 16) <= kTextMaxWidth) return text;
  // Width grows with the prefix, so the longest fitting prefix is found by halving.
  std::size_t lo = 0, hi = text.size() - 1;
  while (lo < hi) {
    std::size_t mid = (lo + hi + 1) / 2;
    if (measureOverlayText(std::string_view(text).substr(0, mid), 16) <= kTextMaxWidth) lo = mid;
    else hi = mid - 1;
  }
  text.resize(lo);
  if (text.size() > 2) text.replace(text.size() - 3, 3, "...");
  return text;
}

void drawRow(const Snippet& s, float top, bool selected, std::int64_t now) {
  Rectangle row{18, top, 844, 52};
  DrawRectangleRec(row, selected ? kSelectFill : kRowFill);
  DrawRectangleLinesEx(row, 2, selected ? kAccent : kRowLine);
  drawOverlayText(snippetKindName(s.kind), 30, top + 6, 11, selected ? kAccent : kOverlayDim);
  std::string age = snippetAgeText(now, s.ts);
  if (!age.empty())
    drawOverlayText(age, 862 - 12 - measureOverlayText(age, 11), top + 6, 11, kOverlayDim);
  drawOverlayText(fitRowText(snippetDisplayText(s.text)), 30, top + 24, 16, kOverlayLight);
}

void drawFrame(const SnippetsView& view, const std::string& empty_text) {
  BeginDrawing();
  ClearBackground(kOverlayBackground);
  Rectangle panel{2, 2, 876, 596};
  DrawRectangleRec(panel, kOverlayBackground);
  DrawRectangleLinesEx(panel, 2, kOverlayLight);
  drawOverlayText("Snippets", 24, 18, 22, kOverlayLight);
  drawOverlayText(
      "Fuzzy search of typed and clipboard history. [Enter] paste   [Esc] close   [Ctrl+U] clear",
      24, 48, 12, kOverlayDim);
  Rectangle box{18, 76, 844, 32};
  DrawRectangleRec(box, kSearchFill);
  DrawRectangleLinesEx(box, 2, kAccent);
  drawOverlayText("Search:", 28, 85, 13, kOverlayDim);
  drawOverlayText(view.query + "_", 88, 83, 16, kOverlayLight);
  std::string counter = strCat(view.results.size(), "/", view.entries.size());
  drawOverlayText(counter, 862 - 10 - measureOverlayText(counter, 13), 85, 13, kOverlayDim);
  if (view.results.empty()) {
    drawOverlayText(empty_text, 24, 130, 16, kOverlayDim);
  } else {
    std::int64_t now = nowMillis();
    for (std::size_t i = 0; i < kSnippetRows && view.rows.first + i < view.results.size(); ++i) {
      std::size_t r = view.rows.first + i;
      drawRow(view.entries[view.results[r]], 124 + 58.0f * static_cast<float>(i),
              r == view.rows.selected, now);
    }
  }
  EndDrawing();
}

void pasteChosen(const std::string& text) {
  if (auto p = pasteText(text); !p) {
    logWarn("snippet paste failed: ", p.error(), ", copying to clipboard");
    (void)clipboardWriteText(text);
  }
  (void)appendSnippet(SnippetKind::paste, text);
  logInfo("snippet pasted (", text.size(), " bytes)");
}

}  // namespace

bool subsequenceMatch(std::string_view text, std::string_view query) {
  std::size_t q = 0;
  for (std::size_t i = 0; i < text.size() && q < query.size(); ++i) {
    if (foldAscii(static_cast<unsigned char>(text[i])) ==
        foldAscii(static_cast<unsigned char>(query[q])))
      ++q;
  }
  return q == query.size();
}

SnippetsView::SnippetsView(std::vector<Snippet> loaded) : entries(std::move(loaded)) {
  recompute();
}

bool SnippetsView::typeChar(int codepoint) {
  if (codepoint < 32 || codepoint > 127 || query.size() >= kSnippetQueryMax) return false;
  query.push_back(static_cast<char>(codepoint));
  return true;
}

bool SnippetsView::backspace() {
  if (query.empty()) return false;
  query.pop_back();
  return true;
}

void SnippetsView::clearQuery() { query.clear(); }

void SnippetsView::recompute() {
  results.clear();
  for (std::size_t i = 0; i < entries.size() && results.size() < kSnippetsMaxEntries; ++i)
    if (subsequenceMatch(entries[i].text, query)) results.push_back(i);
  rows.reset();
}

void SnippetsView::down() { rows.down(results.size(), kSnippetRows); }

void SnippetsView::up() { rows.up(kSnippetRows); }

void SnippetsView::pageDown() { rows.pageDown(results.size(), kSnippetRows); }

void SnippetsView::pageUp() { rows.pageUp(kSnippetRows); }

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
  for (char c : text) {
    if (out.size() > kDisplayMaxBytes) break;
    auto b = static_cast<unsigned char>(c);
    if (b == '\t' || b == '\n' || b == '\r') out += "\xC2\xB7";
    else if (b >= 32) out.push_back(c);
  }
  return out;
}

void printSnippetsLoadFailed(Error e) { logError("snippets load failed: ", e); }

void runSnippetsOverlay() {
  auto path = snippetsPath();
  if (!path) return printSnippetsLoadFailed(path.error());
  auto loaded = loadSnippets(*path);
  if (!loaded) return printSnippetsLoadFailed(loaded.error());
  const std::string empty_text = loaded->empty()
      ? "No snippets yet. Dictate, type or copy something to get started."
      : "No matches.";
  SnippetsView view(std::move(*loaded));
  ui::SmallWindow window(kWidth, kHeight, "Orrindal Snippets");
  if (!window.ready()) return;
  bool closing = WindowShouldClose();
  while (!closing) {
    if (IsKeyPressed(KEY_ESCAPE)) break;
    bool changed = false;
    for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) changed |= view.typeChar(c);
    if (IsKeyPressed(KEY_BACKSPACE)) changed |= view.backspace();
    if (IsKeyPressed(KEY_U) && (IsKeyDown(KEY_LEFT_CONTROL) || IsKeyDown(KEY_RIGHT_CONTROL))) {
      view.clearQuery();
      changed = true;
    }
    if (changed) view.recompute();
    if (!view.results.empty()) {
      if (IsKeyPressed(KEY_DOWN)) view.down();
      if (IsKeyPressed(KEY_UP)) view.up();
      if (IsKeyPressed(KEY_PAGE_DOWN)) view.pageDown();
      if (IsKeyPressed(KEY_PAGE_UP)) view.pageUp();
      if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER)) {
        // The keystroke must reach the window that had the focus, so this one goes first.
        std::string text = view.entries[view.results[view.rows.selected]].text;
        window.close();
        pasteChosen(text);
        return;
      }
    }
    drawFrame(view, empty_text);
    closing = WindowShouldClose();
  }
}

}  // namespace orrindal
