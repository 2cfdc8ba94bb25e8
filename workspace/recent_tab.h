// The workspace Recent tab ("Last Spoken"): the newest 24 captures of the audio history
// (speech/audio_history.h) with their mode and transcript, and besides them every capture whose
// retranscription could not be saved; copy, send to the editor, retranscribe a capture without
// transcript (speech/retranscribe.h), delete a capture with its files, refresh.
//
// The list is the window's (the data loader fills it with loadRecentList); the tab's functions
// take it with its selection and scroll. Calling order: every frame recentSelectionCheck; while
// Recent is the current tab recentInputStep then drawRecentTab.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "gfx/raylib.h"
#include "speech/audio_history.h"
#include "ui/scroll_region.h"
#include "workspace/editor.h"

namespace orrindal {

// The Recent tab's part of the window state.
struct RecentTabRef {
  // Newest first: the newest 24 listed, and every row holding a transcript unsaved.
  std::vector<HistoryEntry>& items;
  std::uint64_t& selection;
  std::uint64_t& scroll;  // first visible row
};

// "Cloud", "Local", "Dictation" (transcribe), "Command", "Research", "Conversation"; any other
// stored mode unchanged.
std::string_view modeDisplayName(std::string_view mode);

// Transcribes the selected capture again through the cloud service (on the calling thread) and
// reloads the list, the selection staying on the capture. Only for a capture with audio and
// without a transcript. A service that heard only filler words ("Retranscribe heard only filler
// words") or answered with empty texts ("Retranscribe returned no text") is told as a warning,
// not a failure, and the list stays. A transcript that cannot be written fails ("Transcript not
// saved: error.<Name>; Enter or C copies it") and stays in its row, marked "Not saved"
// (HistoryEntry::transcript_unsaved), for the window's life: through every later reload, also
// when the capture is no longer among the newest 24 or the folder cannot be listed.
// On a "Not saved" row it writes the text the row holds instead, without asking the service
// ("Transcript saved", or the same failure again, the row unchanged); deleting the capture
// whole drops the text.
void retranscribeRecent(const Config& config, RecentTabRef recent, const SetStatus& status);
// Deletes the selected capture's ".txt", ".wav" and ".opus" files and reloads the list. A file
// already gone is fine; any other failure shows "Delete failed: " + error after the remaining
// files were tried.
void deleteRecent(const Config& config, RecentTabRef recent, const SetStatus& status);
// Copies the selected transcript ("Recent transcript copied").
void copyRecent(RecentTabRef recent, const SetStatus& status);
// Appends the selected transcript to the editor's current document, gives it the keyboard with
// the caret at the end; the caller then makes the Editor the current tab.
void sendRecentToEditor(RecentTabRef recent, EditorState& editor, const SetStatus& status);
// Reloads the list (held unsaved transcripts stay); selection and scroll 0.
void refreshRecent(const Config& config, RecentTabRef recent, const SetStatus& status);

// Every frame, whatever the tab: the selection stays below the count (0 for an empty list).
void recentSelectionCheck(RecentTabRef recent);
// Keys of the tab, every press of the frame in the order it came (two Down presses move two
// rows); also takes the keyboard from the editor's current document. True when the transcript
// went to the editor (E) and the Editor must become the current tab: the keys after E in the frame
// are held back for it (gfx DeferInputEvents).
bool recentInputStep(const Config& config, RecentTabRef recent, EditorState& editor,
                     const SetStatus& status);
// Draws the tab in the panel and handles its mouse; true as for recentInputStep. Where the panel
// is too short the tab scrolls inside it, at the position `region` keeps (the first form keeps
// none).
bool drawRecentTab(const Config& config, RecentTabRef recent, EditorState& editor, Rectangle panel,
                   const SetStatus& status);
bool drawRecentTab(const Config& config, RecentTabRef recent, EditorState& editor, Rectangle panel,
                   const SetStatus& status, ui::ScrollRegion& region);

}  // namespace orrindal
