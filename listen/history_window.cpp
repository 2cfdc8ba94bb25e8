// The history window: listing, selection, drawing and the copy.
#include "listen/history_window.h"

#include <algorithm>

#include "app/clipboard.h"
#include "gfx/raylib.h"
#include "platform/log.h"
#include "speech/overlay.h"
#include "ui/small_window.h"

namespace orrindal {
namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 560;
constexpr Color kSelectFill{31, 46, 72, 255};
constexpr Color kRowFill{21, 21, 30, 255};
constexpr Color kAccent{77, 179, 255, 255};
constexpr Color kRowLine{58, 58, 74, 255};

void drawFrame(const HistoryView& view) {
  BeginDrawing();
  ClearBackground(kOverlayBackground);
  Rectangle panel{2, 2, 756, 556};
  DrawRectangleRec(panel, kOverlayBackground);
  DrawRectangleLinesEx(panel, 2, kOverlayLight);
  drawOverlayText("Audio Clipboard", 24, 18, 22, kOverlayLight);
  drawOverlayText("Recent saved outputs. [Up/Down] Select   [Enter] Copy   [Esc] Close", 24, 48, 13,
                  kOverlayDim);
  if (view.entries.empty()) {
    drawOverlayText("No saved transcripts yet.", 24, 110, 18, kOverlayLight);
    drawOverlayText(
        "Run a dictation first. Audio is now kept locally even if transcription fails.", 24, 138,
        14, kOverlayDim);
  }
  for (std::size_t j = 0; j < kHistoryRows && view.rows.first + j < view.entries.size(); ++j) {
    std::size_t i = view.rows.first + j;
    const HistoryEntry& e = view.entries[i];
    bool selected = i == view.rows.selected;
    float top = 86 + 94.0f * static_cast<float>(j);
    Rectangle row{18, top, 724, 84};
    DrawRectangleRec(row, selected ? kSelectFill : kRowFill);
    DrawRectangleLinesEx(row, 2, selected ? kAccent : kRowLine);
    drawOverlayText(historyModeLabel(e.mode), 32, top + 10, 13, kAccent);
    drawOverlayText(historyStatusWord(e), 612, top + 10, 12, kOverlayDim);
    drawTextLines(e.transcript ? std::string_view(*e.transcript)
                               : std::string_view("Audio saved. Transcript unavailable."),
                  32, top + 30, 92, 3, 15, kOverlayLight);
  }
  EndDrawing();
}

}  // namespace

std::string historyModeLabel(std::string_view mode) {
  if (mode == "cloud") return "Cloud";
  if (mode == "local") return "Local";
  if (mode == "command") return "Command";
  if (mode == "transcribe") return "Dictation";
  return std::string(mode.substr(0, 255));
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
    return {};
  }
  HistoryView view{std::move(*listed)};
  ui::SmallWindow window(kWidth, kHeight, "Orrindal History");
  if (!window.ready()) return {};
  bool closing = WindowShouldClose();
  while (!closing) {
    if (IsKeyPressed(KEY_ESCAPE)) break;
    if (!view.entries.empty()) {
      if (IsKeyPressed(KEY_DOWN)) view.down();
      if (IsKeyPressed(KEY_UP)) view.up();
      bool copy = IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER) || IsKeyPressed(KEY_C);
      if (copy && view.entries[view.rows.selected].transcript) {
        std::string text = std::move(*view.entries[view.rows.selected].transcript);
        window.close();
        freeHistoryEntries(view.entries);
        if (auto w = clipboardWriteText(text); !w) return w;
        logInfo("history copied to clipboard (", text.size(), " bytes)");
        return {};
      }
    }
    drawFrame(view);
    closing = WindowShouldClose();
  }
  return {};
}

}  // namespace orrindal
