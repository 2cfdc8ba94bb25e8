// The listen actions and the microphone hand-over around them.
#include "listen/listen_action.h"

#include <span>
#include <string>

#include "app/clipboard.h"
#include "app/command_failed.h"
#include "app/paste.h"
#include "assistant/command_mode.h"
#include "assistant/conversation_turn.h"
#include "assistant/research.h"
#include "listen/history_window.h"
#include "listen/snippets_log.h"
#include "listen/snippets_window.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/audio_cleanup.h"
#include "speech/audio_history.h"
#include "speech/cloud_transcribe.h"
#include "speech/overlay.h"
#include "speech/recording_session.h"

namespace orrindal {
namespace {

constexpr std::size_t kPreviewBytes = 80;

std::string preview(std::string_view text) { return singleLine(cutBytes(text, kPreviewBytes)); }

void appendSnippetOrWarn(SnippetKind kind, std::string_view text) {
  if (auto saved = appendSnippet(kind, text); !saved) printSnippetSaveFailed(saved.error());
}

// Each recording action holds its capture, window and history entry in one RecordingSession:
// whichever way the action ends, the window closes, the saved audio is compressed and the
// capture is closed, in that order.
void transcribeAction(const Config& config) {
  auto session = startRecordingSession(config.sample_rate);
  if (!session) return printTranscribeFailed(session.error());
  // Without its window nothing can be recorded: a failure, not a cancel by the user.
  if (!session->openWindow(openRecordingOverlay))
    return printTranscribeFailed(Error::WindowInitFailed);
  if (runRecordingOverlay(session->capture()) == RecordingOutcome::cancelled) {
    logInfo("recording cancelled");
    return;
  }
  session->stop();
  logInfo("captured ", session->samples().size(), " samples");
  if (session->samples().empty()) return;
  session->saveToHistory(config, "transcribe");
  std::span<float> kept = preprocessAudio(session->samples());
  printPreprocessed(kept.size());
  if (kept.empty()) return printSilenceOnly();
  session->closeWindow();
  auto transcript = transcribeCloudOrLocal(config, kept);
  if (!transcript) return;
  if (std::string_view stem = session->historyStem(); !stem.empty()) {
    if (auto stored = saveHistoryTranscript(stem, *transcript); !stored)
      printTranscriptSaveFailed(stored.error());
  }
  logInfo("typing: ", preview(*transcript));
  // A failed keystroke has warned already; the closing line still says where the text went.
  auto route = pasteOrCopyRoute(*transcript, "paste", "falling back to clipboard only");
  if (route == PasteRoute::pasted) logInfo("paste complete");
  if (route == PasteRoute::copied) logInfo("text is on the clipboard, not pasted");
  appendSnippetOrWarn(SnippetKind::transcribe, *transcript);
}

void commandAction(const Config& config) {
  auto selected = clipboardReadText();
  if (!selected) return printCommandFailed(Error::ClipboardFailed);
  auto session = startRecordingSession(config.sample_rate);
  if (!session) return printCommandFailed(session.error());
  if (!session->openWindow([&] { return openCommandOverlay(*selected); }))
    return printCommandFailed(Error::WindowInitFailed);
  if (runCommandOverlay(session->capture(), *selected) == RecordingOutcome::cancelled) return;
  session->stop();
  if (session->samples().empty()) return;
  session->saveToHistory(config, "command");
  std::span<float> kept = preprocessAudio(session->samples());
  session->closeWindow();
  if (kept.empty()) return;
  if (!config.api_key) return printCommandFailed(Error::NoApiKey);
  std::string_view body(reinterpret_cast<const char*>(kept.data()), kept.size_bytes());
  std::string filler;
  auto spoken = transcribeCloud(config, *config.api_key, body, &filler);
  // Only filler words: the recording said nothing to act on, which is no failure.
  if (!spoken && spoken.error() == Error::DegenerateTranscript) return printFillerOnly(filler);
  if (!spoken) return printCommandTranscribeFailed(spoken.error());
  printCommandTranscription(*spoken);
  auto result = requestCommand(config.api_url, *config.api_key, *spoken, *selected);
  if (!result) return printCommandFailed(result.error());
  // The history shows what was pasted, not what was said.
  if (std::string_view stem = session->historyStem(); !stem.empty()) {
    if (auto stored = saveHistoryTranscript(stem, *result); !stored)
      printTranscriptSaveFailed(stored.error());
  }
  logInfo("command result: ", preview(*result));
  // A failed keystroke warns, naming xdotool, and leaves the result on the clipboard.
  (void)pasteOrCopy(*result, "paste", "falling back to clipboard only");
  appendSnippetOrWarn(SnippetKind::command, *result);
}

void conversationAction(const Config& config) {
  if (!config.api_key) {
    printNoApiKeyConversation();
    return printConversationFailed(Error::NoApiKey);
  }
  for (;;) {
    auto turn = runConversationTurn(config, *config.api_key);
    if (!turn) return printConversationFailed(turn.error());
    if (!turn->again) return;
  }
}

bool recordsAudio(ListenAction action) {
  return action == ListenAction::transcribe || action == ListenAction::command ||
         action == ListenAction::conversation || action == ListenAction::research;
}

// The failure line of an action that could not have the microphone.
void reportMicBusy(ListenAction action) {
  switch (action) {
    case ListenAction::transcribe: return printTranscribeFailed(Error::CaptureBusy);
    case ListenAction::command: return printCommandFailed(Error::CaptureBusy);
    case ListenAction::conversation: return printConversationFailed(Error::CaptureBusy);
    case ListenAction::research: return printResearchFailed(Error::CaptureBusy);
    case ListenAction::history:
    case ListenAction::snippets: return;
  }
}

void runAction(const Config& config, ListenAction action) {
  switch (action) {
    case ListenAction::transcribe: return transcribeAction(config);
    case ListenAction::command: return commandAction(config);
    case ListenAction::conversation: return conversationAction(config);
    case ListenAction::research:
      // The daemon goes on listening, so the research job runs on without it.
      if (auto r = runResearch(config, ResearchWorker::detach); !r) printResearchFailed(r.error());
      return;
    case ListenAction::history:
      if (auto r = runHistoryOverlay(config); !r) printHistoryFailed(r.error());
      return;
    case ListenAction::snippets:
      (void)runSnippetsOverlay();  // its failures have printed their own lines
      return;
  }
}

}  // namespace

std::string_view listenActionName(ListenAction action) {
  switch (action) {
    case ListenAction::transcribe: return "transcribe";
    case ListenAction::command: return "command";
    case ListenAction::conversation: return "conversation";
    case ListenAction::research: return "research";
    case ListenAction::history: return "history";
    case ListenAction::snippets: return "snippets";
  }
  return "transcribe";
}

bool takeMicFromVoice(VoiceActivationState& state) {
  state.release_requested = 1;
  for (int i = 0; i < kHandoverPolls && state.capture_released == 0; ++i)
    sleepMillis(kHandoverPollMs);
  if (state.capture_released != 0) return true;
  logWarn("voice activation did not release capture in time");
  return false;
}

void finishMicHandover(VoiceActivationState& state) { state.release_requested = 0; }

void runListenAction(const Config& config, VoiceActivationHandle* voice, ListenAction action) {
  VoiceActivationState* state = voice != nullptr ? voice->state.get() : nullptr;
  bool mic_free = state == nullptr || takeMicFromVoice(*state);
  logInfo("action start: ", listenActionName(action));
  if (!mic_free && recordsAudio(action))
    reportMicBusy(action);
  else
    runAction(config, action);
  if (state != nullptr) finishMicHandover(*state);
  logInfo("action done: ", listenActionName(action));
}

void printSnippetSaveFailed(Error e) { logWarn("snippet save failed: ", e); }
void printConversationFailed(Error e) { logError("conversation failed: ", e); }
void printResearchFailed(Error e) { logError("research failed: ", e); }
void printHistoryFailed(Error e) { logError("history failed: ", e); }

}  // namespace orrindal
