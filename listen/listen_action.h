// The listen daemon's actions: dictation into the focused application, a spoken command over the
// clipboard text, a conversation, a research request, the history window and the snippets
// window. Each runs on the daemon's thread; no failure inside one ends the daemon.
#pragma once
#include <cstdint>
#include <string_view>

#include "app/config.h"
#include "app/trigger_files.h"
#include "listen/voice_activation.h"
#include "platform/error.h"

namespace orrindal {

// The action's log name: "transcribe", "command", "conversation", "research", "history",
// "snippets".
std::string_view listenActionName(ListenAction action);

// The hand-over's poll: every 20 ms, at most 125 times.
inline constexpr int kHandoverPollMs = 20;
inline constexpr int kHandoverPolls = 125;

// Asks the voice-activation thread for the microphone and waits up to 2.5 s for it. False (after
// "warning: voice activation did not release capture in time") when it did not let go.
// release_requested stays set until finishMicHandover.
bool takeMicFromVoice(VoiceActivationState& state);
// Lets the voice-activation thread back onto the microphone.
void finishMicHandover(VoiceActivationState& state);

// Runs one action between "info: action start: <name>" and "info: action done: <name>", taking
// the microphone from the voice-activation thread first when `voice` is given. When the thread
// does not let go in time, the actions that record report CaptureBusy through their own failure
// line instead of opening a second capture. Every outcome is in the log.
void runListenAction(const Config& config, VoiceActivationHandle* voice, ListenAction action);

// The message lines of the actions ("prefix" + error).
void printSnippetSaveFailed(Error e);   // "warning: snippet save failed: "
void printConversationFailed(Error e);  // "error: conversation failed: "
void printResearchFailed(Error e);      // "error: research failed: "
void printHistoryFailed(Error e);       // "error: history failed: "

}  // namespace orrindal
