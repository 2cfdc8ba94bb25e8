// One spoken conversation turn and the "--conversation" loop.
#include "assistant/conversation_turn.h"

#include <bit>
#include <cstdint>
#include <optional>

#include "app/http_client.h"
#include "assistant/reply_speaker.h"
#include "platform/json.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/audio_cleanup.h"
#include "speech/audio_history.h"
#include "speech/overlay.h"
#include "speech/recording_session.h"

namespace orrindal {

namespace {

// Stands in for the user's words when the service heard nothing it could write down.
constexpr std::string_view kSpokenMessagePlaceholder = "[spoken message]";
// Trimmed from both reply texts before they are stored.
constexpr std::string_view kBlanks = " \t\r\n";

}  // namespace

void printNoApiKeyConversation() { logError("no api_key configured for conversation mode"); }

void printInvalidConversationJson() { logError("invalid conversation json response"); }

void logResponseSnippet(std::string_view text) { logError("response snippet: ", text); }

std::vector<HistoryMessage> recentHistory(std::span<const ConversationMessage> messages) {
  // With 20 messages, start is 4 and messages 4 to 19 are sent; with 10 messages, start is 0 and
  // all are sent.
  std::size_t start = messages.size() >= kConversationHistoryMessages
                          ? messages.size() - kConversationHistoryMessages
                          : 0;
  std::vector<HistoryMessage> out;
  out.reserve(messages.size() - start);
  for (const auto& m : messages.subspan(start)) out.push_back({m.role, m.text});
  return out;
}

std::string base64EncodeSamples(std::span<const float> samples) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Every float adds four bytes, so 2 samples give 8 bytes to encode.
  const std::size_t bytes = samples.size() * 4;
  auto byteAt = [&](std::size_t i) -> std::uint32_t {
    // bit_cast reads the float's bits without aliasing problems; shifting by the byte index gives
    // little-endian order on any host.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(samples[i / 4]);
    return (bits >> (8 * (i % 4))) & 0xff;  // little-endian whatever the machine
  };
  std::string out;
  out.reserve((bytes + 2) / 3 * 4);
  std::size_t i = 0;
  // Each 3 bytes are packed into 24 bits and split into four 6-bit alphabet indexes; for 8 bytes,
  // two full groups give 8 characters.
  for (; i + 3 <= bytes; i += 3) {
    std::uint32_t v = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One leftover byte gives two characters and "=="; two give three characters and "="; the 8-byte
  // example ends with 3 characters and "=", 12 in all, which matches the reserve.
  if (std::size_t rest = bytes - i; rest > 0) {
    std::uint32_t v = byteAt(i) << 16 | (rest == 2 ? byteAt(i + 1) << 8 : 0);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string buildConversationRequestBody(const Config& config, std::span<const float> samples,
                                         std::span<const HistoryMessage> history) {
  JsonWriter w(kJsonSettingsForm);
  // Base64 gives 4 characters per 3 bytes and each sample is 4 bytes, so about 16/3 characters per
  // sample, plus 256 for the other members.
  w.reserve(samples.size() * 16 / 3 + 256);
  w.beginObject()
      .key("mime_type")
      .string("audio/pcm")
      .key("language")
      .string(config.tts_language)
      .key("audio_base64")
      .string(base64EncodeSamples(samples));
  // The member is left out entirely when no key is configured.
  if (config.gemini_api_key) w.key("gemini_api_key").string(*config.gemini_api_key);
  w.key("history").beginArray();
  for (const HistoryMessage& m : history)
    w.beginObject().key("role").string(m.role).key("content").string(m.content).endObject();
  w.endArray().endObject();
  return w.take();
}

Result<ConversationReply> parseConversationReply(std::string_view body) {
  auto doc = parseJson(body);
  // Only a body that is not JSON logs anything; a missing "assistant_text" fails quietly with
  // MissingField.
  if (!doc) {
    printInvalidConversationJson();
    logResponseSnippet(responseSnippet(body));
    return Unexpected(Error::InvalidJson);
  }
  auto assistant = doc->stringMember("assistant_text");
  if (!assistant) return Unexpected(Error::MissingField);
  ConversationReply reply;
  reply.user_text = std::string(doc->stringMember("user_text").value_or(""));
  reply.assistant_text = std::string(*assistant);
  // The language falls back to "en", and that value is stored with both messages.
  reply.detected_language = std::string(doc->stringMember("detected_language").value_or("en"));
  return reply;
}

std::string conversationHistoryTranscript(const ConversationReply& reply) {
  return strCat("User:\n", reply.user_text, "\n\nAssistant:\n", reply.assistant_text, "\n");
}

Result<> answerConversationRecording(const Config& config, std::string_view api_key,
                                     std::span<const float> cleaned, std::string_view history_stem,
                                     ReplySpeaker speak) {
  // Earlier messages of the active conversation, if there is one.
  std::vector<HistoryMessage> history;
  {
    auto active = loadActiveConversationId();
    // A failure to read the history stops the turn before any network request.
    if (!active) return Unexpected(active.error());
    if (*active) {
      auto path = conversationFilePath(**active);
      if (!path) return Unexpected(path.error());
      auto messages = loadConversationMessages(*path);
      if (!messages) return Unexpected(messages.error());
      history = recentHistory(*messages);
    }
  }

  ConversationReply reply;
  {
    std::string url = strCat(config.api_url, "/conversation/respond");
    std::string body = buildConversationRequestBody(config, cleaned, history);
    auto answer = postViaCurl(url, api_key, "application/json", body);
    if (!answer) return Unexpected(answer.error());
    auto parsed = parseConversationReply(*answer);
    if (!parsed) return Unexpected(parsed.error());
    reply = std::move(*parsed);
  }

  // The conversation read before the request may have been deleted or replaced meanwhile.
  ConversationId id;
  // Unlike the read above, a failure here is not returned: a new conversation is started instead.
  if (auto active = loadActiveConversationId(); active && *active) {
    id = std::move(**active);
  } else {
    auto made = startNewConversation();
    if (!made) return Unexpected(made.error());
    id = std::move(*made);
  }

  // A text of blanks or invisible characters only holds nothing, as in every transcript.
  std::string_view user = trim(reply.user_text, kBlanks);
  // The placeholder means every stored turn still has a user entry, even when nothing could be
  // written down.
  if (isBlankText(user)) user = kSpokenMessagePlaceholder;
  // The user message is written first; if it fails, neither the reply nor the active file is
  // written.
  if (auto r = appendConversationMessage(id, "user", user, reply.detected_language); !r) return r;
  // A reply that holds no text is neither kept nor handed to the voice.
  const std::string_view assistant = trim(reply.assistant_text, kBlanks);
  const bool answered = !isBlankText(assistant);
  if (answered) {
    if (auto r = appendConversationMessage(id, "assistant", assistant, reply.detected_language); !r)
      return r;
  }
  // Written again even when unchanged, so this conversation becomes active again if another
  // process switched it during the request.
  if (auto r = writeActiveConversationId(id); !r) return r;
  logInfo("conversation saved: ", id, " (", singleLine(reply.detected_language), ")");

  // A failed transcript save is only a warning and does not fail the turn.
  if (!history_stem.empty()) {
    if (auto r = saveHistoryTranscript(history_stem, conversationHistoryTranscript(reply)); !r)
      logWarn("audio history conversation text save failed: ", r.error());
  }

  // The voice gets the untrimmed texts, while the log holds the trimmed ones.
  if (answered) speak(config, reply.user_text, reply.assistant_text, reply.detected_language);
  return {};
}

Result<TurnResult> runConversationTurn(const Config& config, std::string_view api_key) {
  auto session = startRecordingSession(config.sample_rate);
  if (!session) return Unexpected(session.error());

  // Without its window nothing can be recorded; that is a failure, not a cancel by the user.
  if (!session->openWindow(openRecordingOverlay)) return Unexpected(Error::WindowInitFailed);
  // Cancelling sets again to false, which ends runConversationMode's loop with success.
  if (runRecordingOverlay(session->capture(), {}) == RecordingOutcome::cancelled)
    return TurnResult{.again = false};
  session->stop();
  // An empty recording skips the service and records the next turn straight away.
  if (session->samples().empty()) return TurnResult{.again = true};

  session->saveToHistory(config, "conversation");
  std::span<float> kept = preprocessAudio(session->samples());
  session->closeWindow();
  // Preprocessing can leave nothing behind, and then no request is made either.
  if (kept.empty()) return TurnResult{.again = true};

  auto answered = answerConversationRecording(config, api_key, kept, session->historyStem(),
                                              &speakReplyWithWindow);
  if (!answered) return Unexpected(answered.error());
  return TurnResult{.again = true};
}

Result<> runConversationMode(const Config& config) {
  // The key is checked once, before any recording, and then passed to every turn.
  if (!config.api_key) {
    printNoApiKeyConversation();
    return Unexpected(Error::NoApiKey);
  }
  for (;;) {
    auto turn = runConversationTurn(config, *config.api_key);
    if (!turn) return Unexpected(turn.error());
    if (!turn->again) return {};
  }
}

}  // namespace orrindal
