// The workspace Talk tab: the stored spoken conversations (the logs of the conversation store,
// assistant/conversation_store.h), newest 24 first, the messages of the selected one, and the
// actions New, Refresh, Delete, Copy Reply and Continue Here. The tab only reads logs; it writes
// nothing but the active-conversation marker and the deletion of a log.
//
// Calling order for the window: loadConversationList in the data loader into
// TalkTabState::conversations; every frame talkSelectionCheck; while Talk is the current tab
// talkInputStep then drawTalkTab; at exit releaseTalkTab.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assistant/conversation_store.h"
#include "gfx/raylib.h"
#include "ui/fixed_text.h"
#include "ui/scroll_region.h"
#include "workspace/editor.h"

namespace orrindal {

inline constexpr std::size_t kTalkListLimit = 24;
inline constexpr std::size_t kTalkTitleBytes = 72;
inline constexpr std::size_t kTalkPreviewBytes = 220;

struct ConversationSummary {
  std::string id;        // the log's file name without ".jsonl"
  std::string title;     // first "user" text, trimmed, cut to 72 bytes; "New conversation"
  std::string preview;   // last message's text, trimmed, cut to 220 bytes; empty without messages
  std::string language;  // last message's language as stored
  std::int64_t updated = 0;  // last message's ts; without messages the id as a decimal number
  std::uint64_t message_count = 0;
};

struct TalkTabState {
  std::vector<ConversationSummary> conversations;  // display order, at most 24
  std::uint64_t selection = 0;
  std::uint64_t list_scroll = 0;
  std::vector<ConversationMessage> messages;  // of the conversation named by loaded_id
  ui::FixedText<128> loaded_id;  // empty: none held; the next frame reads the selected log
  std::uint64_t message_scroll = 0;
};

// The 24 conversations whose last message is newest. Never fails: a failure logs
// "warning: conversation load failed: " and gives an empty list. Only each log's last message is
// read to sort; the logs that are kept are then read whole.
std::vector<ConversationSummary> loadConversationList();
void freeConversationList(std::vector<ConversationSummary>& list);
// The summary of one log's messages (title, preview, language, updated, count).
ConversationSummary summarizeConversation(std::string id,
                                          const std::vector<ConversationMessage>& messages);

// The actions; each replaces the list as needed and reports on the status line.
void talkNewConversation(TalkTabState& talk, const SetStatus& status);
void talkRefreshConversations(TalkTabState& talk, const SetStatus& status);
void talkDeleteConversation(TalkTabState& talk, const SetStatus& status);
// Copies the last "assistant" message. With none: `fromButton` shows "No assistant reply yet",
// the keys show nothing.
void talkCopyReply(const TalkTabState& talk, const SetStatus& status, bool fromButton);
// Selects row `index`, makes it the active conversation (silently) and drops the held messages.
void talkSelect(TalkTabState& talk, std::uint64_t index);

// Every frame, whatever the tab: the selection stays below the count; an empty list resets the
// selection, the scrolls and the held messages.
void talkSelectionCheck(TalkTabState& talk);
// Reads the selected conversation's messages when they are not the ones held (once per change;
// a failure logs "warning: conversation messages load failed: " and holds none).
void talkLoadSelectedMessages(TalkTabState& talk);

// Keys of the tab (N, R, Up, Down, Delete, Backspace, Enter, C), every press of the frame in the
// order it came (two Down presses move two rows); also takes the keyboard from the editor's
// current document.
void talkInputStep(TalkTabState& talk, EditorDoc& editorDoc, const SetStatus& status);
// Draws the tab in the window's panel and handles its mouse; where the panel is too short the
// tab scrolls inside it, at the position `region` keeps (the first form keeps none).
void drawTalkTab(TalkTabState& talk, Rectangle panel, const SetStatus& status);
void drawTalkTab(TalkTabState& talk, Rectangle panel, const SetStatus& status,
                 ui::ScrollRegion& region);
// Exit: releases the list and the held messages.
void releaseTalkTab(TalkTabState& talk);

}  // namespace orrindal
