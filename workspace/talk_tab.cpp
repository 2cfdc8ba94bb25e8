// The Talk tab (see talk_tab.h): the conversation list and its loader, the actions, the keys and
// the drawing of the list and message boxes.
#include "workspace/talk_tab.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/clipboard.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/text.h"
#include "ui/list_cursor.h"
#include "workspace/editor_ui.h"

namespace orrindal {
namespace {

constexpr Color kBlue{57, 132, 218, 255};

std::string cutTrimmed(std::string_view text, std::size_t cap) {
  std::string_view t = trim(text, " \t\r\n");
  return std::string(t.substr(0, std::min(t.size(), cap)));
}

std::int64_t idAsNumber(std::string_view id) {
  std::int64_t v = 0;
  auto r = std::from_chars(id.data(), id.data() + id.size(), v);
  if (r.ec != std::errc() || r.ptr != id.data() + id.size()) return 0;
  return v;
}

// The last message of a log, the same one loadConversationMessages would end with, read from the
// end of the file in growing windows so that a long log costs only its last lines.
Result<std::optional<ConversationMessage>> lastMessageOf(const std::string& path) {
  std::size_t window = 16 * 1024;
  for (;;) {
    window = std::min(window, kConversationLogReadBytes);
    auto content = readRegularFileTail(path, window + 1);
    if (!content) {
      if (content.error() == Error::FileNotFound) return std::optional<ConversationMessage>{};
      return Unexpected(content.error());
    }
    std::string_view text = *content;
    const bool cut = text.size() > window;
    if (cut) {
      // The text up to the first LF belongs to a line that began before the window.
      auto nl = text.find('\n');
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    while (!text.empty()) {
      auto nl = text.rfind('\n', text.size() - 1);
      std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
      text = nl == std::string_view::npos ? std::string_view() : text.substr(0, nl);
      auto parsed = parseConversationLog(line);
      if (!parsed.empty()) return std::optional<ConversationMessage>(std::move(parsed.back()));
    }
    if (!cut || window >= kConversationLogReadBytes) return std::optional<ConversationMessage>{};
    window *= 8;
  }
}

void clearLoaded(TalkTabState& talk) {
  freeConversationMessages(talk.messages);
  talk.loaded_id.clear();
  talk.message_scroll = 0;
}

void reloadList(TalkTabState& talk) {
  freeConversationList(talk.conversations);
  talk.conversations = loadConversationList();
}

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
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.updated > b.updated; });
  if (candidates.size() > kTalkListLimit) candidates.resize(kTalkListLimit);
  std::vector<ConversationSummary> list;
  list.reserve(candidates.size());
  for (auto& c : candidates) {
    auto messages = loadConversationMessages(c.path);
    if (!messages) continue;
    list.push_back(summarizeConversation(std::move(c.id), *messages));
  }
  return list;
}

void freeConversationList(std::vector<ConversationSummary>& list) {
  list.clear();
  list.shrink_to_fit();
}

// ---- actions ----

void talkRefreshConversations(TalkTabState& talk, const SetStatus& status) {
  reloadList(talk);
  talk.selection = clampSelection(talk.selection, talk.conversations.size());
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
  talkRefreshConversations(talk, status);
  for (std::uint64_t i = 0; i < talk.conversations.size(); ++i) {
    if (talk.conversations[i].id == *id) talk.selection = i;
  }
  status("New conversation selected", kStatusSuccess);
}

void talkDeleteConversation(TalkTabState& talk, const SetStatus& status) {
  if (talk.conversations.empty()) return;
  const std::string id = talk.conversations[talk.selection].id;
  auto failed = [&](Error e) { status(strCat("Delete failed: ", e), kStatusFailure); };
  auto path = conversationFilePath(id);  // checks the id first
  if (!path) return failed(path.error());
  auto marker = activeConversationPath();
  if (!marker) return failed(marker.error());
  auto active = loadActiveConversationId();
  const bool wasActive = active && *active && **active == id;
  if (auto r = removeFile(*path); !r && r.error() != Error::FileNotFound) return failed(r.error());
  if (wasActive) (void)removeFile(*marker);
  reloadList(talk);
  talk.selection = clampSelection(talk.selection, talk.conversations.size());
  if (talk.conversations.empty()) talk.list_scroll = 0;
  clearLoaded(talk);
  status("Conversation deleted", kStatusWarning);
}

void talkCopyReply(const TalkTabState& talk, const SetStatus& status, bool fromButton) {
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

void talkInputStep(TalkTabState& talk, EditorDoc& editorDoc, const SetStatus& status) {
  editorDoc.editing = false;
  if (IsKeyPressed(KEY_N)) {
    talkNewConversation(talk, status);
    return;
  }
  if (IsKeyPressed(KEY_R)) {
    talkRefreshConversations(talk, status);
    return;
  }
  if (talk.conversations.empty()) return;
  std::uint64_t before = talk.selection;
  if (IsKeyPressed(KEY_DOWN) && talk.selection + 1 < talk.conversations.size()) talk.selection += 1;
  if (IsKeyPressed(KEY_UP) && talk.selection > 0) talk.selection -= 1;
  if (talk.selection != before) {
    talkSelect(talk, talk.selection);
  } else if (IsKeyPressed(KEY_DELETE) || IsKeyPressed(KEY_BACKSPACE)) {
    talkDeleteConversation(talk, status);
  } else if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER) || IsKeyPressed(KEY_C)) {
    talkCopyReply(talk, status, false);
  }
}

void releaseTalkTab(TalkTabState& talk) {
  freeConversationList(talk.conversations);
  clearLoaded(talk);
}

// ---- drawing ----

namespace {

struct TalkBoxes {
  Rectangle list, messages;
};

TalkBoxes talkBoxes(Rectangle p) {
  if (p.width >= 1004) {
    return {{p.x + 22, p.y + 104, 360, p.height - 128},
            {p.x + 400, p.y + 104, p.width - 422, p.height - 128}};
  }
  float listH = std::max(180.0f, static_cast<float>(static_cast<long>(p.height - 146) / 3));
  return {{p.x + 22, p.y + 104, p.width - 44, listH},
          {p.x + 22, p.y + listH + 116, p.width - 44, p.height - listH - 140}};
}

std::uint64_t rowsIn(float height, int step) {
  return static_cast<std::uint64_t>(std::max(1L, (static_cast<long>(height) - 14) / step));
}

void drawList(TalkTabState& talk, Rectangle box) {
  ws::drawCard(box, ws::kBoxFill, kCardBorder);
  const std::uint64_t count = talk.conversations.size();
  const std::uint64_t visible = rowsIn(box.height, 92);
  talk.list_scroll = ui::wheelScroll(talk.list_scroll, ws::wheelOver(box), count, visible);
  talk.list_scroll = ui::followIndex(talk.list_scroll, talk.selection, visible);
  for (std::uint64_t i = 0; i < visible && talk.list_scroll + i < count; ++i) {
    const std::uint64_t index = talk.list_scroll + i;
    const ConversationSummary& c = talk.conversations[index];
    Rectangle row{box.x + 12, box.y + 12 + 92.0f * static_cast<float>(i), box.width - 24, 82};
    const bool selected = index == talk.selection;
    const bool hover = ws::mouseIn(row);
    ws::drawCard(row, selected ? kSelectedFill : kCardFill,
                 (selected || hover) ? kAccent : kCardBorder);
    ws::drawText(c.title, row.x + 12, row.y + 8, 15, selected ? kTextPrimary : kAccent);
    ws::drawText(c.id, row.x + 12, row.y + 28, 13, kTextSecondary);
    if (c.preview.empty()) {
      ws::drawText("No messages yet.", row.x + 12, row.y + 48, 14, kTextPrimary);
    } else {
      drawWrappedText(c.preview, row.x + 12, row.y + 48, box.width - 48, 28, 14, kTextPrimary);
    }
    std::string_view lang = c.language.empty() ? std::string_view("auto") : c.language;
    ws::drawText(lang, row.x + row.width - 12 - ws::measureText(lang, 13), row.y + 8, 13,
                 kTextSecondary);
    if (hover && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) talkSelect(talk, index);
  }
}

void drawMessages(TalkTabState& talk, Rectangle box, const SetStatus& status) {
  ws::drawCard(box, ws::kBoxFill, kCardBorder);
  const ConversationSummary& c = talk.conversations[talk.selection];
  ws::drawText(c.title, box.x + 18, box.y + 16, 20, kTextPrimary);
  ws::drawText(c.id, box.x + 18, box.y + 44, 14, kTextSecondary);
  std::string count = strCat(c.message_count, " messages");
  ws::drawText(count, box.x + box.width - 132, box.y + 16, 14, kTextSecondary);

  if (drawFlatButton("Copy Reply", {box.x + 18, box.y + 68, 126, 38}, kBlue, false,
                     !talk.messages.empty())) {
    talkCopyReply(talk, status, true);
  }
  if (drawFlatButton("Continue Here", {box.x + 156, box.y + 68, 146, 38}, ws::kOrange, false,
                     true)) {
    (void)writeActiveConversationId(c.id);
    status("Conversation selected for the hotkey", kStatusSuccess);
  }

  Rectangle area{box.x + 18, box.y + 122, box.width - 36, box.height - 140};
  DrawRectangleRec(area, ws::kAreaFill);
  DrawRectangleLinesEx(area, 2, kCardBorder);
  const std::uint64_t count_ = talk.messages.size();
  if (count_ == 0) {
    ws::drawText("No messages in this conversation yet.", area.x + 14, area.y + 14, 16,
                 kTextSecondary);
    return;
  }
  const std::uint64_t visible = rowsIn(area.height, 122);
  talk.message_scroll = ui::wheelScroll(talk.message_scroll, ws::wheelOver(area), count_, visible);
  // Never a half-empty last page while more messages exist than fit.
  talk.message_scroll = ui::clampScroll(talk.message_scroll, count_, visible);
  for (std::uint64_t i = 0; i < visible && talk.message_scroll + i < count_; ++i) {
    const ConversationMessage& m = talk.messages[talk.message_scroll + i];
    Rectangle bubble{area.x + 12, area.y + 12 + 122.0f * static_cast<float>(i), area.width - 24, 112};
    const bool user = m.role == "user";
    ws::drawCard(bubble, user ? kCardFill : kSelectedFill, user ? kCardBorder : kAccent);
    ws::drawText(user ? "You" : "Assistant", bubble.x + 12, bubble.y + 10, 14,
                 user ? ws::kOrange : kAccent);
    if (!m.language.empty()) {
      ws::drawText(m.language, bubble.x + bubble.width - 12 - ws::measureText(m.language, 13),
                   bubble.y + 10, 13, kTextSecondary);
    }
    drawWrappedText(m.text, bubble.x + 12, bubble.y + 34, bubble.width - 24, 66, 14, kTextPrimary);
  }
}

}  // namespace

void drawTalkTab(TalkTabState& talk, Rectangle panel, const SetStatus& status) {
  talkLoadSelectedMessages(talk);
  const float x = panel.x, y = panel.y, w = panel.width;
  ws::drawCard(panel, kCardFill, kCardBorder);
  ws::drawText("Conversations", x + 22, y + 20, 30, kTextPrimary);
  ws::drawText("Spoken assistant sessions with the user text and assistant replies saved locally.",
               x + 22, y + 54, 16, kTextSecondary);

  const float right = x + w - 22;
  Rectangle del{right - 120, y + 20, 120, 40};
  Rectangle refresh{del.x - 12 - 112, y + 20, 112, 40};
  Rectangle add{refresh.x - 12 - 96, y + 20, 96, 40};
  if (drawFlatButton("New", add, kSuccess, false, true)) {
    talkNewConversation(talk, status);
  }
  if (drawFlatButton("Refresh", refresh, kBlue, false, true)) {
    talkRefreshConversations(talk, status);
  }
  if (drawFlatButton("Delete", del, kFailure, false, !talk.conversations.empty())) {
    talkDeleteConversation(talk, status);
  }
  // An action may have replaced the list; the held messages follow on the next frame.
  talkSelectionCheck(talk);

  TalkBoxes boxes = talkBoxes(panel);
  if (talk.conversations.empty()) {
    ws::drawCard(boxes.list, ws::kBoxFill, kCardBorder);
    ws::drawCard(boxes.messages, ws::kBoxFill, kCardBorder);
    ws::drawText("No conversations yet", x + 42, y + 138, 20, kTextPrimary);
    ws::drawText("Use the conversation hotkey or press New to start a saved session.", x + 42,
                 y + 166, 16, kTextSecondary);
    return;
  }
  drawList(talk, boxes.list);
  talkLoadSelectedMessages(talk);
  drawMessages(talk, boxes.messages, status);
}

}  // namespace orrindal
