// The history window ("--history" and the listen action "history"): the newest recordings of the
// audio history with their transcripts; Enter (or C) copies the selected transcript to the
// clipboard. It never pastes, records or deletes anything.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/error.h"
#include "speech/audio_history.h"
#include "ui/list_cursor.h"

namespace orrindal {

inline constexpr std::size_t kHistoryWindowEntries = 8;
inline constexpr std::size_t kHistoryRows = 5;

// Selection and scroll over the listed entries.
struct HistoryView {
  std::vector<HistoryEntry> entries;
  ui::ListCursor rows;                 // the selected entry and the first shown
  std::size_t visible = kHistoryRows;  // rows the window has room for (at least 1)
  void down() { rows.down(entries.size(), visible); }
  void up() { rows.up(entries.size(), visible); }
};

// "Cloud", "Local", "Command", "Dictation" for the known modes; any other mode as it is (at most
// 255 bytes).
std::string historyModeLabel(std::string_view mode);
// "Transcript saved", "Audio only" or "Pending".
std::string_view historyStatusWord(const HistoryEntry& entry);

// Lists at most 8 recordings and runs the window. Errors: the listing's (after "error: history
// load failed: ..."), WindowInitFailed (after "error: overlay window init failed"), and the
// clipboard's after a copy. Esc or closing the window is success.
Result<> runHistoryOverlay(const Config& config);

// "error: history load failed: " + error.
void printHistoryLoadFailed(Error e);
// Releases the listed entries.
void freeHistoryEntries(std::vector<HistoryEntry>& entries);

}  // namespace orrindal
