// The history window: listing, selection, drawing and the copy.
#include "listen/history_window.h"

#include <algorithm>
#include <cmath>

#include "app/clipboard.h"
#include "gfx/gfx_ext.h"
#include "gfx/raylib.h"
#include "platform/log.h"
#include "speech/overlay.h"
#include "ui/layout.h"
#include "ui/small_window.h"
#include "ui/text_fit.h"

namespace orrindal {
namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 560;
constexpr Color kSelectFill{31, 46, 72, 255};
constexpr Color kRowFill{21, 21, 30, 255};
constexpr Color kAccent{77, 179, 255, 255};
constexpr Color kRowLine{58, 58, 74, 255};

constexpr float kRowTop = 86;
constexpr float kRowHeight = 84;
constexpr float kRowStep = 94;
constexpr ui::SmallWindowRows kRows{kRowTop, kRowHeight, kRowStep, kHistoryRows};

// Where the window's parts go in a window `width` x `height` (760 x 560 as it asks).
struct HistoryLayout : ui::SmallWindowLayout {
  float rowWidth;  // 724 at 760
  float statusX;   // where a row's status word starts (612 at 760)
};

HistoryLayout layoutFor(int width, int height) {
  const ui::SmallWindowLayout window = ui::smallWindowLayout(width, height, kRows);
  return {window, ui::atLeast0(window.width - 36), std::max(window.width - 148, 32.0f)};
}

// A row's body: the text on one run of lines (breaks as blanks) wrapped at words inside the row,
// at most three lines of size 15, the last ending in "..." when text is left over.
void drawBody(std::string_view text, float y, float width) {
  constexpr std::size_t kCap = 4096;  // more than three lines ever show
  char flat[kCap];
  const std::size_t n = ui::flattenText(text, flat, kCap);
  ui::drawWrappedLines({flat, n}, 32, y, width, 3, 15 + 4, 15, kOverlayLight, kOverlayFont);
}

void drawFrame(const HistoryLayout& l, const HistoryView& view) {
  BeginDrawing();
  ClearBackground(kOverlayBackground);
  DrawRectangleRec(l.panel, kOverlayBackground);
  DrawRectangleLinesEx(l.panel, 2, kOverlayLight);
  const float textRoom = ui::atLeast0(l.width - 18 - 24);
  ui::drawFittedText("Audio Clipboard", 24, 18, textRoom, 22, kOverlayLight, kOverlayFont);
  ui::drawFittedText("Recent saved outputs. [Up/Down] Select   [Enter] Copy   [Esc] Close", 24, 48,
                     textRoom, 13, kOverlayDim, kOverlayFont);
  if (view.entries.empty()) {
    ui::drawFittedText("No saved transcripts yet.", 24, 110, textRoom, 18, kOverlayLight,
                       kOverlayFont);
    ui::drawFittedText(
        "Run a dictation first. Audio is now kept locally even if transcription fails.", 24, 138,
        textRoom, 14, kOverlayDim, kOverlayFont);
  }
  for (std::size_t j = 0; j < l.rows && view.rows.first + j < view.entries.size(); ++j) {
    std::size_t i = view.rows.first + j;
    const HistoryEntry& e = view.entries[i];
    bool selected = i == view.rows.selected;
    float top = kRowTop + kRowStep * static_cast<float>(j);
    Rectangle row{18, top, l.rowWidth, kRowHeight};
    DrawRectangleRec(row, selected ? kSelectFill : kRowFill);
    DrawRectangleLinesEx(row, 2, selected ? kAccent : kRowLine);
    ui::drawFittedText(historyModeLabel(e.mode), 32, top + 10, ui::atLeast0(l.statusX - 12 - 32),
                       13, kAccent, kOverlayFont);
    drawOverlayText(historyStatusWord(e), l.statusX, top + 10, 12, kOverlayDim);
    drawBody(e.transcript ? std::string_view(*e.transcript)
                          : std::string_view("Audio saved. Transcript unavailable."),
             top + 30, ui::atLeast0(l.rowWidth - 28));
  }
  EndDrawing();
}

}  // namespace

std::string historyModeLabel(std::string_view mode) {
  if (mode == "cloud") return "Cloud";
  if (mode == "local") return "Local";
  if (mode == "command") return "Command";
  if (mode == "transcribe") return "Dictation";
  return std::string(ui::cutBytes(mode, 255));
}

std::string_view historyStatusWord(const HistoryEntry& entry) {
  if (entry.transcript) return "Transcript saved";
  if (entry.has_audio) return "Audio only";
  return "Pending";
}

void printHistoryLoadFailed(Error e) { logError("history load failed: ", e); }

void freeHistoryEntries(std::vector<HistoryEntry>& entries) {
  entries.clear();
  entries.shrink_to_fit();
}

Result<> runHistoryOverlay(const Config& config) {
  auto listed = loadHistoryEntries(config, kHistoryWindowEntries);
  if (!listed) {
    printHistoryLoadFailed(listed.error());
    return Unexpected(listed.error());
  }
  HistoryView view{std::move(*listed)};
  ui::SmallWindow window(kWidth, kHeight, "Orrindal History");
  if (!window.ready()) return Unexpected(Error::WindowInitFailed);
  bool closing = WindowShouldClose();
  while (!closing) {
    // The frame's keys in arrival order: a Down then Enter copies the entry below.
    for (const InputEvent& e : GetInputEvents()) {
      if (e.kind != INPUT_EVENT_KEY) continue;
      if (e.key == KEY_ESCAPE) return {};
      if (view.entries.empty()) continue;
      if (e.key == KEY_DOWN) view.down();
      if (e.key == KEY_UP) view.up();
      const bool copy = e.key == KEY_ENTER || e.key == KEY_KP_ENTER || e.key == KEY_C;
      if (copy && view.entries[view.rows.selected].transcript) {
        std::string text = std::move(*view.entries[view.rows.selected].transcript);
        window.close();
        freeHistoryEntries(view.entries);
        if (auto w = clipboardWriteText(text); !w) return w;
        logInfo("history copied to clipboard (", text.size(), " bytes)");
        return {};
      }
    }
    // Laid out for the size the window has now: the window system may shrink it at any time.
    const HistoryLayout layout = layoutFor(GetScreenWidth(), GetScreenHeight());
    if (view.visible != layout.rows) {
      view.visible = layout.rows;
      view.rows.follow(view.entries.size(), view.visible);
    }
    drawFrame(layout, view);
    closing = WindowShouldClose();
  }
  return {};
}

}  // namespace orrindal
