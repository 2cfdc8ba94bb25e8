// The Recent tab (see recent_tab.h): actions on history captures, keys, list and detail boxes.
#include "workspace/recent_tab.h"

#include <algorithm>

#include "app/clipboard.h"
#include "app/data_dir.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "speech/retranscribe.h"
#include "ui/list_cursor.h"
#include "workspace/editor_ui.h"
#include "workspace/gui_loaders.h"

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

void reload(const Config& config, RecentTabRef& r) { r.items = loadRecentList(config); }

}  // namespace

std::string_view modeDisplayName(std::string_view mode) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"cloud", "Cloud"},       {"local", "Local"},       {"transcribe", "Dictation"},
      {"command", "Command"},   {"research", "Research"}, {"conversation", "Conversation"},
  };
  for (const auto& [stored, shown] : kNames) {
    if (mode == stored) return shown;
  }
  return mode;
}

void retranscribeRecent(const Config& config, RecentTabRef recent, const SetStatus& status) {
  const HistoryEntry* e = selected(recent);
  if (!e || e->transcript || !e->has_audio) return;
  status("Retranscribing...", kStatusInfo);
  auto text = retranscribeHistory(config, e->name);
  if (!text) {
    status(strCat("Retranscribe failed: ", text.error()), kStatusFailure);
    return;
  }
  reload(config, recent);
  recent.selection = clampSelection(recent.selection, recent.items.size());
  recent.scroll = std::min(recent.scroll, recent.selection);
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

bool recentInputStep(const Config& config, RecentTabRef recent, EditorState& editor,
                     const SetStatus& status) {
  editor.docs[editor.current].editing = false;
  if (recent.items.empty()) return false;
  if (IsKeyPressed(KEY_DOWN) && recent.selection + 1 < recent.items.size()) recent.selection += 1;
  if (IsKeyPressed(KEY_UP) && recent.selection > 0) recent.selection -= 1;
  const HistoryEntry* e = selected(recent);
  if (!e) return false;
  if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER) || IsKeyPressed(KEY_C)) {
    copyRecent(recent, status);
  }
  if (IsKeyPressed(KEY_E) && e->transcript) {
    sendRecentToEditor(recent, editor, status);
    return true;
  }
  if (IsKeyPressed(KEY_R) && !e->transcript && e->has_audio) {
    retranscribeRecent(config, recent, status);
  } else if (IsKeyPressed(KEY_DELETE) || IsKeyPressed(KEY_BACKSPACE)) {
    deleteRecent(config, recent, status);
  }
  return false;
}

// ---- drawing ----

namespace {

struct Boxes {
  Rectangle list, detail;
};

Boxes recentBoxes(Rectangle p) {
  if (p.width >= 964) {
    return {{p.x + 22, p.y + 104, 348, p.height - 128},
            {p.x + 388, p.y + 104, p.width - 410, p.height - 128}};
  }
  float listH = std::max(180.0f, static_cast<float>(static_cast<long>(p.height - 146) / 3));
  return {{p.x + 22, p.y + 104, p.width - 44, listH},
          {p.x + 22, p.y + listH + 116, p.width - 44, p.height - listH - 140}};
}

const char* rowTag(const HistoryEntry& e) {
  if (e.transcript) return "Saved";
  return e.has_audio ? "Audio only" : "Pending";
}

void drawList(RecentTabRef& recent, Rectangle box) {
  ws::drawCard(box, ws::kBoxFill, kCardBorder);
  const std::uint64_t count = recent.items.size();
  const std::uint64_t visible =
      static_cast<std::uint64_t>(std::max(1L, (static_cast<long>(box.height) - 14) / 86));
  recent.scroll = ui::wheelScroll(recent.scroll, ws::wheelOver(box), count, visible);
  recent.scroll = ui::followIndex(recent.scroll, recent.selection, visible);
  for (std::uint64_t i = 0; i < visible && recent.scroll + i < count; ++i) {
    const std::uint64_t index = recent.scroll + i;
    const HistoryEntry& e = recent.items[index];
    Rectangle row{box.x + 12, box.y + 12 + 86.0f * static_cast<float>(i), box.width - 24, 76};
    const bool sel = index == recent.selection;
    const bool hover = ws::mouseIn(row);
    ws::drawCard(row, sel ? kSelectedFill : kCardFill, (sel || hover) ? kAccent : kCardBorder);
    ws::drawText(modeDisplayName(e.mode), row.x + 12, row.y + 8, 14, kAccent);
    const char* tag = rowTag(e);
    ws::drawText(tag, row.x + row.width - 12 - ws::measureText(tag, 13), row.y + 8, 13,
                 kTextSecondary);
    ws::drawText(e.name, row.x + 12, row.y + 26, 13, kTextSecondary);
    if (e.transcript) {
      drawWrappedText(*e.transcript, row.x + 12, row.y + 44, box.width - 48, 26, 14, kTextPrimary);
    } else {
      ws::drawText("Audio saved. Transcript unavailable.", row.x + 12, row.y + 44, 14, kTextPrimary);
    }
    if (hover && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) recent.selection = index;
  }
}

// The detail box; true when the transcript went to the editor.
bool drawDetail(const Config& config, RecentTabRef& recent, EditorState& editor, Rectangle box,
                const SetStatus& status) {
  ws::drawCard(box, ws::kBoxFill, kCardBorder);
  const HistoryEntry& e = recent.items[recent.selection];
  const bool hasText = e.transcript.has_value();
  ws::drawText(modeDisplayName(e.mode), box.x + 18, box.y + 16, 16, kAccent);
  ws::drawText(e.name, box.x + 18, box.y + 38, 14, kTextSecondary);
  const char* tag = hasText ? "Transcript available" : e.has_audio ? "Audio only" : "Pending";
  ws::drawText(tag, box.x + box.width - 160, box.y + 16, 14, hasText ? kSuccess : ws::kOrange);

  // Copies of what the buttons need: an action replaces the list (and `e` with it).
  const bool canRetranscribe = !hasText && e.has_audio;
  const float by = box.y + 68;
  bool sent = false;
  if (drawFlatButton("Copy", {box.x + 18, by, 92, 38}, kBlue, false, hasText)) {
    copyRecent(recent, status);
  }
  if (drawFlatButton("Send To Editor", {box.x + 122, by, 142, 38}, ws::kOrange, false, hasText)) {
    sendRecentToEditor(recent, editor, status);
    sent = true;
  }
  bool changed = false;
  if (drawFlatButton("Delete", {box.x + 276, by, 92, 38}, kFailure, false, true)) {
    deleteRecent(config, recent, status);
    changed = true;
  }
  if (canRetranscribe && !changed &&
      drawFlatButton("Retranscribe", {box.x + 380, by, 138, 38}, kAccent, false, true)) {
    retranscribeRecent(config, recent, status);
    changed = true;
  }
  if (changed) return sent;  // the list was replaced; the next frame draws it

  Rectangle area{box.x + 18, box.y + 122, box.width - 36, box.height - 140};
  DrawRectangleRec(area, ws::kAreaFill);
  DrawRectangleLinesEx(area, 2, kCardBorder);
  if (hasText) {
    drawWrappedText(*e.transcript, area.x + 14, area.y + 14, area.width - 28, area.height - 28, 16,
                    kTextPrimary);
  } else {
    ws::drawText("No transcript text for this capture yet.", area.x + 14, area.y + 14, 16,
                 kTextSecondary);
    if (e.has_audio) {
      ws::drawText("The audio file is still stored locally.", area.x + 14, area.y + 42, 14,
                   kTextSecondary);
    }
  }
  return sent;
}

}  // namespace

bool drawRecentTab(const Config& config, RecentTabRef recent, EditorState& editor, Rectangle panel,
                   const SetStatus& status) {
  const float x = panel.x, y = panel.y;
  ws::drawCard(panel, kCardFill, kCardBorder);
  ws::drawText("Last Spoken", x + 22, y + 20, 30, kTextPrimary);
  ws::drawText("Recent dictation, command, research, and cloud outputs. Copy them, send them to "
               "the editor, or delete them.",
               x + 22, y + 54, 16, kTextSecondary);
  if (drawFlatButton("Refresh", {x + panel.width - 22 - 112, y + 20, 112, 40}, kBlue, false, true)) {
    refreshRecent(config, recent, status);
  }
  Boxes boxes = recentBoxes(panel);
  ws::drawCard(boxes.list, ws::kBoxFill, kCardBorder);
  ws::drawCard(boxes.detail, ws::kBoxFill, kCardBorder);
  if (recent.items.empty()) {
    ws::drawText("No captures yet", x + 42, y + 138, 20, kTextPrimary);
    ws::drawText("Run a dictation or command first. Saved results will appear here.", x + 42,
                 y + 166, 16, kTextSecondary);
    return false;
  }
  recentSelectionCheck(recent);
  drawList(recent, boxes.list);
  return drawDetail(config, recent, editor, boxes.detail, status);
}

}  // namespace orrindal
