// Spoken conversation turns: record in the recording window, send the cleaned audio with the
// recent messages of the active conversation to "/conversation/respond", store the exchange in
// the conversation's log, and speak the reply while the conversation window shows both texts.
//
// Calling order: runConversationMode for "--conversation"; other loops (the listen daemon) call
// runConversationTurn until it returns again == false or an error.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "assistant/conversation_store.h"
#include "platform/error.h"

namespace orrindal {

struct TurnResult {
  // true: record the next turn at once; false: the user cancelled the recording.
  bool again = false;
};

// One earlier message as the service receives it.
struct HistoryMessage {
  std::string role;
  std::string content;
};

// What the service answered.
struct ConversationReply {
  std::string user_text;          // empty when the reply has none
  std::string assistant_text;     // required
  std::string detected_language;  // "en" when the reply has none
};

// The most earlier messages sent with a turn.
inline constexpr std::size_t kConversationHistoryMessages = 16;

// The "--conversation" mode: NoApiKey (after its message) without api_key, else turns until one
// is cancelled (success) or fails (that error).
Result<> runConversationMode(const Config& config);

// One turn, blocking until the reply has been spoken. `api_key` is the bearer key (callers check
// that it is set). Errors: the capture's, WasapiStartFailed, WindowInitFailed (the recording
// window did not open), the store's, HttpError, InvalidJson, MissingField; no message of its own
// for them.
Result<TurnResult> runConversationTurn(const Config& config, std::string_view api_key);

// Speaks the reply while the conversation window shows both texts; returns when speech ended.
using ReplySpeaker = void (*)(const Config& config, std::string_view user_text,
                              std::string_view assistant_text, std::string_view language);

// The part of a turn after the recording window closed: history, request, reply, storage, the
// history transcript (when `history_stem` is not empty) and speaking through `speak`. A reply
// whose assistant text holds nothing (isBlankText: Unicode blanks and invisible characters
// included) is neither stored nor spoken; the user's message still is stored. The caller still
// finalizes the saved recording and closes the capture.
Result<> answerConversationRecording(const Config& config, std::string_view api_key,
                                     std::span<const float> cleaned, std::string_view history_stem,
                                     ReplySpeaker speak);

// The last 16 messages (all when fewer) in file order, as role and content.
std::vector<HistoryMessage> recentHistory(std::span<const ConversationMessage> messages);
// The request body: one line, members "mime_type", "language", "audio_base64", "gemini_api_key"
// (only when set) and "history", in that order.
std::string buildConversationRequestBody(const Config& config, std::span<const float> samples,
                                         std::span<const HistoryMessage> history);
// Standard base64 (with "+", "/" and "=" padding, no line breaks) of the samples as 32-bit
// little-endian IEEE floats.
std::string base64EncodeSamples(std::span<const float> samples);
// Reads the service's reply. A body that is not JSON prints the invalid-reply message and a
// snippet and fails with InvalidJson; a missing or non-string "assistant_text" is MissingField.
Result<ConversationReply> parseConversationReply(std::string_view body);
// "User:\n" + user text + "\n\nAssistant:\n" + assistant text + "\n", texts as received.
std::string conversationHistoryTranscript(const ConversationReply& reply);

// "error: no api_key configured for conversation mode".
void printNoApiKeyConversation();
// "error: invalid conversation json response".
void printInvalidConversationJson();
// "error: response snippet: " + text.
void logResponseSnippet(std::string_view text);

}  // namespace orrindal
