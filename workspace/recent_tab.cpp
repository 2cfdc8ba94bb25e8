// The Recent tab (see recent_tab.h): actions on history captures, keys, list and detail boxes.
#include "workspace/recent_tab.h"

#include <algorithm>

#include "app/clipboard.h"
#include "app/data_dir.h"
#include "gfx/gfx_ext.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "speech/audio_cleanup.h"
#include "speech/retranscribe.h"
#include "ui/list_cursor.h"
#include "workspace/editor_ui.h"
#include "workspace/gui_loaders.h"
#include "workspace/recent_layout.h"

namespace orrindal {
namespace {

constexpr Color kBlue{57, 132, 218, 255};

std::uint64_t clampSelection(std::uint64_t selection, std::uint64_t count) {
  return count == 0 ? 0 : std::min(selection, count - 1);
}

const HistoryEntry* selected(const RecentTabRef& r) {
  if (r.items.empty() || r.selection >= r.items.size()) return nullptr;
  return &r.items[r.selection];
}

// Newest first, as the listing orders its rows.
bool newerFirst(const HistoryEntry& a, const HistoryEntry& b) { return a.name > b.name; }

// The list as the disk has it, and every transcript held in memory only besides: the service's
// text that could not be saved is the user's for the window's life, whatever the listing shows.
// It stays on its capture's row, or, where the capture is not listed (fallen out of the newest
// kRecentLimit, or a folder that cannot be listed), on a row of its own in its place by age.
void reload(const Config& config, RecentTabRef& r) {
  std::vector<HistoryEntry> held;
  for (HistoryEntry& e : r.items)
    if (e.transcript_unsaved) held.push_back(std::move(e));
  r.items = loadRecentList(config);
  for (HistoryEntry& h : held) {
    auto row = std::ranges::find(r.items, h.name, &HistoryEntry::name);
    if (row == r.items.end()) {
      r.items.insert(std::ranges::upper_bound(r.items, h, newerFirst), std::move(h));
      continue;
    }
    // The file holds that very text: saved after all, an ordinary row.
    if (row->transcript == h.transcript) continue;
    row->transcript = std::move(h.transcript);
    row->transcript_unsaved = true;
  }
}

// Whether R applies: a capture with audio and no transcript is transcribed again; a row whose
// transcript is held unsaved has its text saved.
bool canRetranscribe(const HistoryEntry& e) {
  return e.transcript_unsaved || (e.has_audio && !e.transcript);
}

// Writes the held transcript of the selected row as "<base>.txt": the text the user has seen and
// may have copied, not a new answer of the service. The row stays where it is, now saved.
void saveHeldTranscript(const Config& config, HistoryEntry& row, const SetStatus& status) {
  auto dir = historyDirPath(config);
  Result<> written = dir ? saveHistoryTranscript(joinDirAndName(*dir, row.name), *row.transcript)
                         : Result<>(Unexpected(dir.error()));
  if (!written) {
    printTranscriptSaveFailed(written.error());
    status(strCat("Transcript not saved: ", written.error(), "; Enter or C copies it"),
           kStatusFailure);
    return;
  }
  row.transcript_unsaved = false;
  status("Transcript saved", kStatusSuccess);
}

}  // namespace

std::string_view modeDisplayName(std::string_view mode) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"cloud", "Cloud"},     {"local", "Local"},       {"transcribe", "Dictation"},
      {"command", "Command"}, {"research", "Research"}, {"conversation", "Conversation"},
  };
  for (const auto& [stored, shown] : kNames) {
    if (mode == stored) return shown;
  }
  return mode;
}

void retranscribeRecent(const Config& config, RecentTabRef recent, const SetStatus& status) {
  const HistoryEntry* e = selected(recent);
  if (!e || !canRetranscribe(*e)) return;
  if (e->transcript_unsaved) {
    saveHeldTranscript(config, recent.items[recent.selection], status);
    return;
  }
  const std::string name = e->name;
  status("Retranscribing...", kStatusInfo);
  std::string rejected;
  auto text = retranscribeHistory(config, name, &rejected);
  // The service worked and heard nothing worth keeping: every mode ends such a recording
  // normally, so it is told, not shown as a failure. The capture stays as it was.
  if (!text && text.error() == Error::DegenerateTranscript) {
    status(isEmptyTranscript(rejected) ? "Retranscribe returned no text"
                                       : "Retranscribe heard only filler words",
           kStatusWarning);
    return;
  }
  if (!text) {
    status(strCat("Retranscribe failed: ", text.error()), kStatusFailure);
    return;
  }
  // A text that could not be written is the service's work all the same: its row shows it and
  // Enter, C and E take it as any transcript, until the window closes.
  if (text->save_error) {
    HistoryEntry& row = recent.items[recent.selection];
    row.transcript = std::move(text->text);
    row.transcript_unsaved = true;
  }
  reload(config, recent);
  // The selection stays on the capture, wherever newer ones put its row meanwhile.
  const auto row = std::ranges::find(recent.items, name, &HistoryEntry::name);
  recent.selection = row != recent.items.end()
                         ? static_cast<std::uint64_t>(row - recent.items.begin())
                         : clampSelection(recent.selection, recent.items.size());
  recent.scroll = std::min(recent.scroll, recent.selection);
  if (text->save_error)
    status(strCat("Transcript not saved: ", *text->save_error, "; Enter or C copies it"),
           kStatusFailure);
  else
    status("Retranscription complete", kStatusSuccess);
}

void deleteRecent(const Config& config, RecentTabRef recent, const SetStatus& status) {
  const HistoryEntry* e = selected(recent);
  if (!e) return;
  auto dir = historyDirPath(config);
  if (!dir) {
    status(strCat("Delete failed: ", dir.error()), kStatusFailure);
    return;
  }
  const std::string stem = joinDirAndName(*dir, e->name);
  std::optional<Error> failure;
  for (const char* ext : {"txt", "wav", "opus"}) {
    auto r = removeFile(joinStemExt(stem, ext));
    if (!r && r.error() != Error::FileNotFound && !failure) failure = r.error();
  }
  // A capture deleted whole takes its held transcript with it; after a failure its row (or
  // what is left of it) keeps the text.
  if (!failure) recent.items[recent.selection].transcript_unsaved = false;
  // Reloaded also after a failure: some of the files may be gone, and the list shows the disk.
  reload(config, recent);
  if (recent.items.empty()) {
    recent.selection = 0;
    recent.scroll = 0;
  } else {
    recent.selection = clampSelection(recent.selection, recent.items.size());
  }
  if (failure) {
    status(strCat("Delete failed: ", *failure), kStatusFailure);
  } else {
    status("Recent item deleted", kStatusWarning);
  }
}

void copyRecent(RecentTabRef recent, const SetStatus& status) {
  const HistoryEntry* e = selected(recent);
  if (!e || !e->transcript) return;
  if (auto r = clipboardWriteText(*e->transcript); !r) {
    status(strCat("Clipboard write failed: ", r.error()), kStatusFailure);
  } else {
    status("Recent transcript copied", kStatusSuccess);
  }
}

void sendRecentToEditor(RecentTabRef recent, EditorState& editor, const SetStatus& status) {
  const HistoryEntry* e = selected(recent);
  if (!e || !e->transcript) return;
  EditorDoc& doc = editor.docs[editor.current];
  appendToEditor(doc, *e->transcript);
  doc.cursor = doc.text.size();
  doc.editing = true;
  status("Transcript appended to editor", kStatusSuccess);
}

void refreshRecent(const Config& config, RecentTabRef recent, const SetStatus& status) {
  reload(config, recent);
  recent.selection = 0;
  recent.scroll = 0;
  status("Recent items refreshed", kStatusSuccess);
}

void recentSelectionCheck(RecentTabRef recent) {
  if (recent.items.empty()) {
    recent.selection = 0;
    recent.scroll = 0;
    return;
  }
  recent.selection = clampSelection(recent.selection, recent.items.size());
}

namespace {

// One key press of the tab, seeing what the ones before it in the frame did; true when the
// transcript went to the editor.
bool recentKey(const Config& config, RecentTabRef& recent, EditorState& editor, int key,
               const SetStatus& status) {
  if (recent.items.empty()) return false;
  // The view follows the selection when the list is drawn.
  ui::ListCursor rows{recent.selection, recent.scroll};
  if (key == KEY_DOWN && rows.selectDown(recent.items.size())) recent.selection = rows.selected;
  if (key == KEY_UP && rows.selectUp()) recent.selection = rows.selected;
  const HistoryEntry* e = selected(recent);
  if (!e) return false;
  switch (key) {
    case KEY_ENTER:
    case KEY_KP_ENTER:
    case KEY_C: copyRecent(recent, status); break;
    case KEY_E:
      if (!e->transcript) break;
      sendRecentToEditor(recent, editor, status);
      return true;
    case KEY_R:
      if (canRetranscribe(*e)) retranscribeRecent(config, recent, status);
      break;
    case KEY_DELETE:
    case KEY_BACKSPACE: deleteRecent(config, recent, status); break;
    default: break;
  }
  return false;
}

}  // namespace

bool recentInputStep(const Config& config, RecentTabRef recent, EditorState& editor,
                     const SetStatus& status) {
  editor.docs[editor.current].editing = false;
  // Every press of the frame in arrival order, also a key pressed twice (a repeat of a held key
  // is no press).
  const auto events = GetInputEvents();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const InputEvent& e = events[i];
    if (e.kind != INPUT_EVENT_KEY || e.repeat) continue;
    if (recentKey(config, recent, editor, e.key, status)) {
      // The Editor has the keyboard from the next key on: what was typed after E is its text
      // (E's own character, which follows its key, is not).
      std::size_t next = i + 1;
      while (next < events.size() && events[next].kind == INPUT_EVENT_CHAR) ++next;
      DeferInputEvents(next);
      return true;
    }
  }
  return false;
}

// ---- drawing ----

namespace {

const char* rowTag(const HistoryEntry& e) {
  if (e.transcript_unsaved) return "Not saved";
  if (e.transcript) return "Saved";
  return e.has_audio ? "Audio only" : "Pending";
}

void drawList(RecentTabRef& recent, const RecentLayout& l) {
  const Rectangle& box = l.list;
  drawCard(box, ws::kBoxFill, kCardBorder);
  const std::uint64_t count = recent.items.size();
  const std::uint64_t visible = l.listRows;
  ui::ListCursor rows{recent.selection, recent.scroll};
  rows.first = ui::wheelScrollOver(box, rows.first, count, visible);
  rows.follow(count, visible);
  recent.scroll = rows.first;
  for (std::uint64_t i = 0; i < visible && recent.scroll + i < count; ++i) {
    const std::uint64_t index = recent.scroll + i;
    const HistoryEntry& e = recent.items[index];
    const Rectangle row = l.listRow(i);
    const bool sel = index == recent.selection;
    const bool hover = ui::mouseIn(row);
    drawCard(row, sel ? kSelectedFill : kCardFill, (sel || hover) ? kAccent : kCardBorder);
    // The row tag at the right end; the mode name stops before it.
    const char* tag = rowTag(e);
    const float tagX = row.x + row.width - 12 - measureUiText(tag, 13);
    drawUiText(tag, tagX, row.y + 8, 13, kTextSecondary);
    drawFittedUiText(modeDisplayName(e.mode), row.x + 12, row.y + 8, tagX - 12 - (row.x + 12), 14,
                     kAccent);
    drawFittedUiText(e.name, row.x + 12, row.y + 26, row.width - 24, 13, kTextSecondary);
    if (e.transcript) {
      drawWrappedText(*e.transcript, row.x + 12, row.y + 44, box.width - 48, 26, 14, kTextPrimary);
    } else {
      drawFittedUiText("Audio saved. Transcript unavailable.", row.x + 12, row.y + 44,
                       row.width - 24, 14, kTextPrimary);
    }
    if (ui::clickedIn(row)) recent.selection = index;
  }
}

// The detail box; true when the transcript went to the editor.
bool drawDetail(const Config& config, RecentTabRef& recent, EditorState& editor,
                const RecentLayout& l, const SetStatus& status) {
  const Rectangle& box = l.detail;
  drawCard(box, ws::kBoxFill, kCardBorder);
  const HistoryEntry& e = recent.items[recent.selection];
  const bool hasText = e.transcript.has_value();
  drawFittedUiText(modeDisplayName(e.mode), l.mode.x, l.mode.y, l.tag.x - 12 - l.mode.x, 16,
                   kAccent);
  drawFittedUiText(e.name, l.name.x, l.name.y, box.width - 36, 14, kTextSecondary);
  const char* tag = e.transcript_unsaved ? "Transcript not saved"
                    : hasText            ? "Transcript available"
                    : e.has_audio        ? "Audio only"
                                         : "Pending";
  drawFittedUiText(tag, l.tag.x, l.tag.y, box.x + box.width - 12 - l.tag.x, 14,
                   e.transcript_unsaved ? kFailure
                   : hasText            ? kSuccess
                                        : ws::kOrange);

  // Copies of what the buttons need: an action replaces the list (and `e` with it).
  const bool retranscribable = canRetranscribe(e);
  // On a row holding an unsaved transcript, R and this button save that text.
  const char* retranscribeLabel = e.transcript_unsaved ? "Save" : "Retranscribe";
  bool sent = false;
  if (drawFlatButton("Copy", l.copy, kBlue, false, hasText)) {
    copyRecent(recent, status);
  }
  if (drawFlatButton("Send To Editor", l.send, ws::kOrange, false, hasText)) {
    sendRecentToEditor(recent, editor, status);
    sent = true;
  }
  bool changed = false;
  if (drawFlatButton("Delete", l.del, kFailure, false, true)) {
    deleteRecent(config, recent, status);
    changed = true;
  }
  if (retranscribable && !changed &&
      drawFlatButton(retranscribeLabel, l.retranscribe, kAccent, false, true)) {
    retranscribeRecent(config, recent, status);
    changed = true;
  }
  if (changed) return sent;  // the list was replaced; the next frame draws it

  const Rectangle& area = l.area;
  DrawRectangleRec(area, ws::kAreaFill);
  DrawRectangleLinesEx(area, 2, kCardBorder);
  if (hasText) {
    drawWrappedText(*e.transcript, area.x + 14, area.y + 14, area.width - 28, area.height - 28, 16,
                    kTextPrimary);
  } else {
    drawFittedUiText("No transcript text for this capture yet.", area.x + 14, area.y + 14,
                     area.width - 28, 16, kTextSecondary);
    if (e.has_audio) {
      drawFittedUiText("The audio file is still stored locally.", area.x + 14, area.y + 42,
                       area.width - 28, 14, kTextSecondary);
    }
  }
  return sent;
}

}  // namespace

bool drawRecentTab(const Config& config, RecentTabRef recent, EditorState& editor, Rectangle panel,
                   const SetStatus& status) {
  ui::ScrollRegion region;
  return drawRecentTab(config, recent, editor, panel, status, region);
}

bool drawRecentTab(const Config& config, RecentTabRef recent, EditorState& editor, Rectangle panel,
                   const SetStatus& status, ui::ScrollRegion& region) {
  drawCard(panel, kCardFill, kCardBorder);
  const float contentHeight = recentContentHeight(panel);
  ui::ScrollView view = openPanelScroll(region, panel, contentHeight);
  recentSelectionCheck(recent);
  if (!recent.items.empty()) {
    // The selected row comes into view when the selection moves.
    const RecentLayout at0 = recentLayout({panel.x, panel.y, panel.width, contentHeight});
    const std::uint64_t first =
        ui::followIndex(recent.scroll, recent.selection, recent.items.size(), at0.listRows);
    const Rectangle row = at0.listRow(recent.selection - std::min(first, recent.selection));
    view.follow(static_cast<std::int64_t>(recent.selection), row.y - panel.y,
                row.y + row.height + 4 - panel.y);
  }
  const RecentLayout l = recentLayout(view.content());
  drawUiText("Last Spoken", l.title.x, l.title.y, 30, kTextPrimary);
  drawFittedUiText(
      "Recent dictation, command, research, and cloud outputs. Copy them, send them to "
      "the editor, or delete them.",
      l.subtitle.x, l.subtitle.y, l.subtitleRight - l.subtitle.x, 16, kTextSecondary);
  if (drawFlatButton("Refresh", l.refresh, kBlue, false, true)) {
    refreshRecent(config, recent, status);
  }
  drawCard(l.list, ws::kBoxFill, kCardBorder);
  drawCard(l.detail, ws::kBoxFill, kCardBorder);
  if (recent.items.empty()) {
    drawFittedUiText("No captures yet", l.emptyTitle.x, l.emptyTitle.y,
                     l.emptyRight - l.emptyTitle.x, 20, kTextPrimary);
    drawWrappedUiText("Run a dictation or command first. Saved results will appear here.",
                      l.emptyText.x, l.emptyText.y, l.emptyRight - l.emptyText.x, 3, 22, 16,
                      kTextSecondary);
    return false;
  }
  recentSelectionCheck(recent);
  drawList(recent, l);
  return drawDetail(config, recent, editor, l, status);
}

}  // namespace orrindal
