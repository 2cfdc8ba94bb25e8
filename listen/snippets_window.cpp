// The snippets window: loading, the query and selection, the frame loop, drawing and pasting.
#include "listen/snippets_window.h"

#include <algorithm>
#include <utility>

#include "app/clipboard.h"
#include "app/paste.h"
#include "gfx/gfx_ext.h"
#include "gfx/raylib.h"
#include "gfx/utf8.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/overlay.h"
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
constexpr float kTextMaxWidth = 820;
constexpr std::size_t kDisplayMaxBytes = 507;

void drawRow(const Snippet& s, float top, bool selected, std::int64_t now) {
  Rectangle row{18, top, 844, 52};
  DrawRectangleRec(row, selected ? kSelectFill : kRowFill);
  DrawRectangleLinesEx(row, 2, selected ? kAccent : kRowLine);
  drawOverlayText(snippetKindName(s.kind), 30, top + 6, 11, selected ? kAccent : kOverlayDim);
  std::string age = snippetAgeText(now, s.ts);
  if (!age.empty())
    drawOverlayText(age, 862 - 12 - measureOverlayText(age, 11), top + 6, 11, kOverlayDim);
  // Cut to the row with "...", between two characters.
  ui::drawFittedText(snippetDisplayText(s.text), 30, top + 24, kTextMaxWidth, 16, kOverlayLight,
                     kOverlayFont);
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
  std::string counter = strCat(view.results.size(), "/", view.entries.size());
  const float counterX = 862 - 10 - measureOverlayText(counter, 13);
  drawOverlayText(counter, counterX, 85, 13, kOverlayDim);
  // A long query shows its end, where the typing is, up to the counter.
  const std::string query = view.query + "_";
  const float room = counterX - 12 - 88;
  drawOverlayText(std::string_view(query).substr(ui::fitSuffixStart(query, room, 16, kOverlayFont)),
                  88, 83, 16, kOverlayLight);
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
  // Folded as the library search folds names, so "lodz" finds "Łódź" as it does there.
  const std::string t = foldCaseAndAccents(text), q = foldCaseAndAccents(query);
  std::size_t at = 0;
  for (std::size_t i = 0; i < t.size() && at < q.size(); ++i)
    if (t[i] == q[at]) ++at;
  return at == q.size();
}

SnippetsView::SnippetsView(std::vector<Snippet> loaded) : entries(std::move(loaded)) {
  recompute();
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
  results.clear();
  for (std::size_t i = 0; i < entries.size() && results.size() < kSnippetsMaxEntries; ++i)
    if (subsequenceMatch(entries[i].text, query)) results.push_back(i);
  rows.reset();
}

void SnippetsView::down() { rows.down(results.size(), kSnippetRows); }

void SnippetsView::up() { rows.up(results.size(), kSnippetRows); }

void SnippetsView::pageDown() { rows.pageDown(results.size(), kSnippetRows); }

void SnippetsView::pageUp() { rows.pageUp(results.size(), kSnippetRows); }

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
          std::string text = view.entries[view.results[view.rows.selected]].text;
          window.close();
          pasteChosen(text);
          return {};
        }
        default: break;
      }
    }
    if (changed) view.recompute();
    drawFrame(view, empty_text);
    closing = WindowShouldClose();
  }
  return {};
}

}  // namespace orrindal
