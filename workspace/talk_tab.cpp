// The Talk tab (see talk_tab.h): the conversation list and its loader, the actions, the keys and
// the drawing of the list and message boxes.
#include "workspace/talk_tab.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/clipboard.h"
#include "gfx/gfx_ext.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/list_cursor.h"
#include "ui/text_fit.h"
#include "workspace/editor_ui.h"
#include "workspace/talk_layout.h"

namespace orrindal {
namespace {

constexpr Color kBlue{57, 132, 218, 255};

// Leading and trailing spaces, tabs and line breaks are removed first, then the text is cut to
// `cap` bytes.
std::string cutTrimmed(std::string_view text, std::size_t cap) {
  return std::string(ui::cutBytes(trim(text, " \t\r\n"), cap));
}

// The whole id must parse as a decimal int64. An empty id, trailing characters such as "17a", or
// overflow all give 0.
std::int64_t idAsNumber(std::string_view id) {
  std::int64_t v = 0;
  auto r = std::from_chars(id.data(), id.data() + id.size(), v);
  if (r.ec != std::errc() || r.ptr != id.data() + id.size()) return 0;
  return v;
}

// The last message of a log, the same one loadConversationMessages would end with, read from the
// end of the file in growing windows so that a long log costs only its last lines.
Result<std::optional<ConversationMessage>> lastMessageOf(const std::string& path) {
  // The window grows eightfold from 16 KiB (16 KiB, then 128 KiB, then 1 MiB) and never exceeds
  // kConversationLogReadBytes.
  std::size_t window = 16 * 1024;
  for (;;) {
    window = std::min(window, kConversationLogReadBytes);
    // Asking for one byte more than the window shows, through a longer result, that the file goes
    // on before the window.
    auto content = readRegularFileTail(path, window + 1);
    if (!content) {
      // A missing log holds no message, which is not an error. The caller then dates the
      // conversation by its id.
      if (content.error() == Error::FileNotFound) return std::optional<ConversationMessage>{};
      return Unexpected(content.error());
    }
    std::string_view text = *content;
    const bool cut = text.size() > window;
    if (cut) {
      // The text up to the first LF belongs to a line that began before the window.
      auto nl = text.find('\n');
      // If the window holds no LF, all of it is one partial line; it is dropped and the window
      // grows.
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    while (!text.empty()) {
      // Lines are taken from the end. The first line that parses to any message gives that parse's
      // last message, and lines that give none are passed over.
      auto nl = text.rfind('\n', text.size() - 1);
      std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
      text = nl == std::string_view::npos ? std::string_view() : text.substr(0, nl);
      auto parsed = parseConversationLog(line);
      if (!parsed.empty()) return std::optional<ConversationMessage>(std::move(parsed.back()));
    }
    // Nothing was found: either the whole file was read or the cap was reached.
    if (!cut || window >= kConversationLogReadBytes) return std::optional<ConversationMessage>{};
    window *= 8;
  }
}

// An empty loaded_id makes the next talkLoadSelectedMessages read the selected log again.
void clearLoaded(TalkTabState& talk) {
  freeConversationMessages(talk.messages);
  talk.loaded_id.clear();
  talk.message_scroll = 0;
}

void reloadList(TalkTabState& talk) {
  freeConversationList(talk.conversations);
  talk.conversations = loadConversationList();
}

// The selection is clamped to the last row, so selection 5 with 3 rows gives 2. With no rows it
// gives 0.
std::uint64_t clampSelection(std::uint64_t selection, std::uint64_t count) {
  if (count == 0) return 0;
  return std::min(selection, count - 1);
}

}  // namespace

ConversationSummary summarizeConversation(std::string id,
                                          const std::vector<ConversationMessage>& messages) {
  ConversationSummary s;
  s.id = std::move(id);
  s.title = "New conversation";
  // Only the first "user" message names the conversation; without one the title stays "New
  // conversation".
  for (const auto& m : messages) {
    if (m.role == "user") {
      s.title = cutTrimmed(m.text, kTalkTitleBytes);
      break;
    }
  }
  s.message_count = messages.size();
  if (messages.empty()) {
    s.updated = idAsNumber(s.id);
  } else {
    s.preview = cutTrimmed(messages.back().text, kTalkPreviewBytes);
    s.language = messages.back().language;
    s.updated = messages.back().ts;
  }
  return s;
}

// The list is built in two passes. A cheap tail read dates each log. Only the 24 newest are then
// read whole. Ids whose path or tail read fails are skipped without a log entry.
std::vector<ConversationSummary> loadConversationList() {
  auto ids = listConversationIds();
  if (!ids) {
    logWarn("conversation load failed: ", ids.error());
    return {};
  }
  struct Candidate {
    std::string id;
    std::string path;
    std::int64_t updated;
  };
  std::vector<Candidate> candidates;
  for (auto& id : *ids) {
    auto path = conversationFilePath(id);
    if (!path) continue;
    auto last = lastMessageOf(*path);
    if (!last) continue;
    std::int64_t updated = *last ? (*last)->ts : idAsNumber(id);
    candidates.push_back({std::move(id), std::move(*path), updated});
  }
  // A stable sort keeps listing order among logs with the same time.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.updated > b.updated; });
  if (candidates.size() > kTalkListLimit) candidates.resize(kTalkListLimit);
  std::vector<ConversationSummary> list;
  list.reserve(candidates.size());
  for (auto& c : candidates) {
    auto messages = loadConversationMessages(c.path);
    // A log that fails to load whole is dropped here. The list can then hold fewer than 24 entries
    // even when more logs exist.
    if (!messages) continue;
    list.push_back(summarizeConversation(std::move(c.id), *messages));
  }
  return list;
}

void freeConversationList(std::vector<ConversationSummary>& list) {
  list.clear();
  // shrink_to_fit returns the vector's capacity as well as its entries.
  list.shrink_to_fit();
}

// ---- actions ----

void talkRefreshConversations(TalkTabState& talk, const SetStatus& status) {
  reloadList(talk);
  talk.selection = clampSelection(talk.selection, talk.conversations.size());
  // Keeps the selected row from lying above the first visible row.
  talk.list_scroll = std::min(talk.list_scroll, talk.selection);
  clearLoaded(talk);
  status("Conversations refreshed", kStatusSuccess);
}

void talkNewConversation(TalkTabState& talk, const SetStatus& status) {
  auto id = startNewConversation();
  if (!id) {
    status(strCat("New conversation failed: ", id.error()), kStatusFailure);
    return;
  }
  // The refresh reloads the list and sets its own status, which the line below replaces. If the
  // new id is missing from the list, the clamped selection stands.
  talkRefreshConversations(talk, status);
  for (std::uint64_t i = 0; i < talk.conversations.size(); ++i) {
    if (talk.conversations[i].id == *id) talk.selection = i;
  }
  status("New conversation selected", kStatusSuccess);
}

void talkDeleteConversation(TalkTabState& talk, const SetStatus& status) {
  if (talk.conversations.empty()) return;
  // The id is copied because reloadList below replaces the vector it lives in.
  const std::string id = talk.conversations[talk.selection].id;
  auto failed = [&](Error e) { status(strCat("Delete failed: ", e), kStatusFailure); };
  auto path = conversationFilePath(id);  // checks the id first
  if (!path) return failed(path.error());
  // The marker path is resolved before anything is removed, so a failure here deletes nothing.
  auto marker = activeConversationPath();
  if (!marker) return failed(marker.error());
  auto active = loadActiveConversationId();
  // wasActive is true only when the marker loads, names a conversation, and that conversation is
  // this one.
  const bool wasActive = active && *active && **active == id;
  // A log that is already gone counts as deleted.
  if (auto r = removeFile(*path); !r && r.error() != Error::FileNotFound) return failed(r.error());
  // The marker is removed only when it named the deleted log; any failure to remove it is ignored.
  if (wasActive) (void)removeFile(*marker);
  reloadList(talk);
  talk.selection = clampSelection(talk.selection, talk.conversations.size());
  // A non-empty list keeps its scroll, and drawList's follow brings the selection back into view.
  if (talk.conversations.empty()) talk.list_scroll = 0;
  clearLoaded(talk);
  status("Conversation deleted", kStatusWarning);
}

void talkCopyReply(const TalkTabState& talk, const SetStatus& status, bool fromButton) {
  // The search runs from the newest message, so the latest assistant reply is the one copied.
  for (auto it = talk.messages.rbegin(); it != talk.messages.rend(); ++it) {
    if (it->role != "assistant") continue;
    if (auto r = clipboardWriteText(it->text); !r) {
      status(strCat("Clipboard write failed: ", r.error()), kStatusFailure);
    } else {
      status("Assistant reply copied", kStatusSuccess);
    }
    return;
  }
  if (fromButton) status("No assistant reply yet", kStatusWarning);
}

void talkSelect(TalkTabState& talk, std::uint64_t index) {
  if (index >= talk.conversations.size()) return;
  talk.selection = index;
  (void)writeActiveConversationId(talk.conversations[index].id);
  clearLoaded(talk);
}

void talkSelectionCheck(TalkTabState& talk) {
  if (talk.conversations.empty()) {
    talk.selection = 0;
    talk.list_scroll = 0;
    clearLoaded(talk);
    return;
  }
  talk.selection = clampSelection(talk.selection, talk.conversations.size());
}

void talkLoadSelectedMessages(TalkTabState& talk) {
  if (talk.conversations.empty()) return;
  talk.selection = clampSelection(talk.selection, talk.conversations.size());
  const std::string& id = talk.conversations[talk.selection].id;
  // The log is read only when the selected id differs from the held one.
  if (!talk.loaded_id.empty() && talk.loaded_id.view() == id) return;
  freeConversationMessages(talk.messages);
  auto messages = [&]() -> Result<std::vector<ConversationMessage>> {
    auto path = conversationFilePath(id);
    if (!path) return Unexpected(path.error());
    return loadConversationMessages(*path);
  }();
  if (messages) {
    talk.messages = std::move(*messages);
  } else {
    logWarn("conversation messages load failed: ", messages.error());
  }
  // Remembered also after a failure, so a broken log is not read again every frame.
  talk.loaded_id.assign(id);
  talk.message_scroll = 0;
}

namespace {

// One key press of the tab, seeing what the ones before it in the frame did.
void talkKey(TalkTabState& talk, int key, const SetStatus& status) {
  // New and Refresh also work on an empty list, which the keys below need.
  if (key == KEY_N) return talkNewConversation(talk, status);
  if (key == KEY_R) return talkRefreshConversations(talk, status);
  if (talk.conversations.empty()) return;
  // The view follows the selection when the list is drawn.
  ui::ListCursor rows{talk.selection, talk.list_scroll};
  switch (key) {
    case KEY_DOWN:
      // selectDown stops at the last row. A press there selects nothing and leaves the held
      // messages in place.
      if (rows.selectDown(talk.conversations.size())) talkSelect(talk, rows.selected);
      break;
    case KEY_UP:
      if (rows.selectUp()) talkSelect(talk, rows.selected);
      break;
    case KEY_DELETE:
    case KEY_BACKSPACE: talkDeleteConversation(talk, status); break;
    case KEY_ENTER:
    case KEY_KP_ENTER:
    case KEY_C:
      // The reply of the conversation a Down or Up before it in the frame selected.
      talkLoadSelectedMessages(talk);
      talkCopyReply(talk, status, false);
      break;
    default: break;
  }
}

}  // namespace

void talkInputStep(TalkTabState& talk, EditorDoc& editorDoc, const SetStatus& status) {
  // Set to false every frame so the editor does not take the keys meant for this tab.
  editorDoc.editing = false;
  // Every press of the frame in arrival order, also a key pressed twice (a repeat of a held key
  // is no press).
  for (const InputEvent& e : GetInputEvents()) {
    if (e.kind == INPUT_EVENT_KEY && !e.repeat) talkKey(talk, e.key, status);
  }
}

void releaseTalkTab(TalkTabState& talk) {
  freeConversationList(talk.conversations);
  clearLoaded(talk);
}

// ---- drawing ----

namespace {

void drawList(TalkTabState& talk, const TalkLayout& l) {
  const Rectangle& box = l.list;
  drawCard(box, ws::kBoxFill, kCardBorder);
  const std::uint64_t count = talk.conversations.size();
  const std::uint64_t visible = l.listRows;
  ui::ListCursor rows{talk.selection, talk.list_scroll};
  // The wheel scrolls the list first, then follow pulls the view back to the selection, and the
  // result is stored for the next frame.
  rows.first = ui::wheelScrollOver(box, rows.first, count, visible);
  rows.follow(count, visible);
  talk.list_scroll = rows.first;
  for (std::uint64_t i = 0; i < visible && talk.list_scroll + i < count; ++i) {
    const std::uint64_t index = talk.list_scroll + i;
    const ConversationSummary& c = talk.conversations[index];
    const Rectangle row = l.listRow(i);
    const bool selected = index == talk.selection;
    const bool hover = ui::mouseIn(row);
    drawCard(row, selected ? kSelectedFill : kCardFill,
             (selected || hover) ? kAccent : kCardBorder);
    // The language tag at the right end; the title stops before it.
    std::string_view lang = c.language.empty() ? std::string_view("auto") : c.language;
    // The tag may take at most a third of the row; the rest goes to the title.
    const float langW = std::min(measureUiText(lang, 13), row.width / 3);
    const float langX = row.x + row.width - 12 - langW;
    drawFittedUiText(lang, langX, row.y + 8, langW, 13, kTextSecondary);
    drawFittedUiText(c.title, row.x + 12, row.y + 8, langX - 12 - (row.x + 12), 15,
                     selected ? kTextPrimary : kAccent);
    drawFittedUiText(c.id, row.x + 12, row.y + 28, row.width - 24, 13, kTextSecondary);
    if (c.preview.empty()) {
      drawFittedUiText("No messages yet.", row.x + 12, row.y + 48, row.width - 24, 14,
                       kTextPrimary);
    } else {
      // box.width - 48 equals the row's inner width, since a row is 24 narrower than the box.
      drawWrappedText(c.preview, row.x + 12, row.y + 48, box.width - 48, 28, 14, kTextPrimary);
    }
    // A click selects the row and drops the held messages. drawTalkTab then reads the new log
    // before drawing the message box.
    if (ui::clickedIn(row)) talkSelect(talk, index);
  }
}

void drawMessages(TalkTabState& talk, const TalkLayout& l, const SetStatus& status) {
  const Rectangle& box = l.messages;
  drawCard(box, ws::kBoxFill, kCardBorder);
  // This needs a non-empty list and an in-range selection. drawTalkTab ensures both through
  // talkSelectionCheck and its return on an empty list.
  const ConversationSummary& c = talk.conversations[talk.selection];
  const std::string count = strCat(c.message_count, " messages");
  drawFittedUiText(count, l.count.x, l.count.y, box.x + box.width - 12 - l.count.x, 14,
                   kTextSecondary);
  drawFittedUiText(c.title, l.boxTitle.x, l.boxTitle.y, l.count.x - 12 - l.boxTitle.x, 20,
                   kTextPrimary);
  drawFittedUiText(c.id, l.boxId.x, l.boxId.y, box.width - 36, 14, kTextSecondary);

  if (drawFlatButton("Copy Reply", l.copyReply, kBlue, false, !talk.messages.empty())) {
    talkCopyReply(talk, status, true);
  }
  if (drawFlatButton("Continue Here", l.continueHere, ws::kOrange, false, true)) {
    (void)writeActiveConversationId(c.id);
    status("Conversation selected for the hotkey", kStatusSuccess);
  }

  const Rectangle& area = l.area;
  DrawRectangleRec(area, ws::kAreaFill);
  DrawRectangleLinesEx(area, 2, kCardBorder);
  const std::uint64_t count_ = talk.messages.size();
  if (count_ == 0) {
    drawFittedUiText("No messages in this conversation yet.", area.x + 14, area.y + 14,
                     area.width - 28, 16, kTextSecondary);
    return;
  }
  const std::uint64_t visible = l.bubbles;
  talk.message_scroll = ui::wheelScrollOver(area, talk.message_scroll, count_, visible);
  // Never a half-empty last page while more messages exist than fit.
  talk.message_scroll = ui::clampScroll(talk.message_scroll, count_, visible);
  for (std::uint64_t i = 0; i < visible && talk.message_scroll + i < count_; ++i) {
    const ConversationMessage& m = talk.messages[talk.message_scroll + i];
    const Rectangle bubble = l.bubble(i);
    const bool user = m.role == "user";
    // Every role other than "user" is drawn as the assistant.
    drawCard(bubble, user ? kCardFill : kSelectedFill, user ? kCardBorder : kAccent);
    drawUiText(user ? "You" : "Assistant", bubble.x + 12, bubble.y + 10, 14,
               user ? ws::kOrange : kAccent);
    if (!m.language.empty()) {
      const float langW = std::min(measureUiText(m.language, 13), bubble.width / 2);
      drawFittedUiText(m.language, bubble.x + bubble.width - 12 - langW, bubble.y + 10, langW, 13,
                       kTextSecondary);
    }
    drawWrappedText(m.text, bubble.x + 12, bubble.y + 34, bubble.width - 24, 66, 14, kTextPrimary);
  }
}

}  // namespace

void drawTalkTab(TalkTabState& talk, Rectangle panel, const SetStatus& status) {
  // A fresh region on each call keeps no scroll position between frames.
  ui::ScrollRegion region;
  drawTalkTab(talk, panel, status, region);
}

void drawTalkTab(TalkTabState& talk, Rectangle panel, const SetStatus& status,
                 ui::ScrollRegion& region) {
  // Reading the messages before the layout lets this frame draw the selection's messages.
  talkLoadSelectedMessages(talk);
  drawCard(panel, kCardFill, kCardBorder);
  const float contentHeight = talkContentHeight({panel.x, panel.y, panel.width, panel.height});
  ui::ScrollView view = openPanelScroll(region, panel, contentHeight);
  if (!talk.conversations.empty()) {
    // The selected row comes into view when the selection moves.
    const TalkLayout at0 = talkLayout({panel.x, panel.y, panel.width, contentHeight});
    const std::uint64_t first =
        ui::followIndex(talk.list_scroll, talk.selection, talk.conversations.size(), at0.listRows);
    // The row index is counted from the first visible row; the min stops the subtraction from
    // wrapping below zero.
    const Rectangle row = at0.listRow(talk.selection - std::min(first, talk.selection));
    // The row's span is given relative to the panel top, with 4 pixels of margin below it.
    view.follow(static_cast<std::int64_t>(talk.selection), row.y - panel.y,
                row.y + row.height + 4 - panel.y);
  }
  const TalkLayout l = talkLayout(view.content());

  drawUiText("Conversations", l.title.x, l.title.y, 30, kTextPrimary);
  drawFittedUiText(
      "Spoken assistant sessions with the user text and assistant replies saved locally.",
      l.subtitle.x, l.subtitle.y, l.subtitleRight - l.subtitle.x, 16, kTextSecondary);
  if (drawFlatButton("New", l.add, kSuccess, false, true)) {
    talkNewConversation(talk, status);
  }
  if (drawFlatButton("Refresh", l.refresh, kBlue, false, true)) {
    talkRefreshConversations(talk, status);
  }
  if (drawFlatButton("Delete", l.del, kFailure, false, !talk.conversations.empty())) {
    talkDeleteConversation(talk, status);
  }
  // An action may have replaced the list; the held messages follow on the next frame.
  talkSelectionCheck(talk);

  if (talk.conversations.empty()) {
    drawCard(l.list, ws::kBoxFill, kCardBorder);
    drawCard(l.messages, ws::kBoxFill, kCardBorder);
    drawFittedUiText("No conversations yet", l.emptyTitle.x, l.emptyTitle.y,
                     l.emptyRight - l.emptyTitle.x, 20, kTextPrimary);
    drawWrappedUiText("Use the conversation hotkey or press New to start a saved session.",
                      l.emptyText.x, l.emptyText.y, l.emptyRight - l.emptyText.x, 3, 22, 16,
                      kTextSecondary);
    return;
  }
  drawList(talk, l);
  // A click in drawList may have changed the selection and cleared the held messages, so they are
  // read again before drawMessages.
  talkLoadSelectedMessages(talk);
  drawMessages(talk, l, status);
}

}  // namespace orrindal
