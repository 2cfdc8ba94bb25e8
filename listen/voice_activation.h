// Voice activation: a thread of the listen daemon that keeps the microphone open, cuts the audio
// into utterances with a level gate, transcribes each with the local recogniser and posts a
// trigger when it hears "research", "command" or a configured wake word. It hands the
// microphone to the daemon's actions whenever they ask.
//
// Calling order: startVoiceActivation (the daemon), then per action the hand-over on
// VoiceActivationState (release_requested / capture_released, see listen_action.h), and
// stopVoiceActivation. The text matching and the gate are separate pure parts.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/error.h"
#include "platform/thread.h"
#include "speech/mic_capture.h"

namespace orrindal {

// What a wake word asks for; 0 means none.
enum class VoiceTrigger : std::uint8_t { none = 0, transcribe = 1, command = 2, research = 3 };
// "transcribe", "command", "research" ("none" for none).
std::string_view voiceTriggerName(VoiceTrigger trigger);

// The bytes shared by the daemon's thread, its action runner and the voice-activation thread.
// All four are atomics with sequentially consistent order: the hand-over relies on a store of one
// side being seen by the other side's following load (release_requested against
// capture_released).
struct VoiceActivationState {
  std::atomic<std::uint8_t> stop_requested{0};     // set once by stopVoiceActivation
  std::atomic<std::uint8_t> release_requested{0};  // the microphone is wanted by an action
  std::atomic<std::uint8_t> pending_trigger{0};    // a VoiceTrigger: posted from 0, taken to 0
  std::atomic<std::uint8_t> capture_released{1};   // 1 while the thread may hold no capture
};

// Opens the capture the thread reads; tests hand in a scripted one.
using CaptureOpener = std::function<Result<MicCapture>(std::uint32_t sample_rate)>;

// The thread's start record: the shared state and the daemon's settings, by reference.
struct VoiceActivationArgs {
  VoiceActivationState& state;
  const Config& config;
  CaptureOpener open_capture;  // empty: the default microphone
};

// A running voice-activation thread, owned by the daemon.
struct VoiceActivationHandle {
  std::unique_ptr<VoiceActivationState> state;
  std::unique_ptr<VoiceActivationArgs> args;
  Thread thread;
};

// Starts the thread. Nothing (after "warning: voice activation start failed: ...") when it
// cannot start; the daemon then runs without voice triggers.
std::optional<VoiceActivationHandle> startVoiceActivation(const Config& config,
                                                          CaptureOpener open_capture = {});
// Asks the thread to stop, waits for it without a time limit and releases the handle.
void stopVoiceActivation(VoiceActivationHandle& handle);

// The thread body: returns when stop_requested is seen, or at once when voice activation cannot
// work (disabled, no model, the model does not load).
void voiceActivationMain(VoiceActivationArgs& args);

// ---- text matching ----
inline constexpr std::size_t kWakeTranscriptCap = 256;
inline constexpr std::size_t kWakeWordCap = 96;

// The ASCII letters of `text`, lower-cased, with every run of other bytes as one space; no space
// at either end; at most `capacity` bytes.
std::string normalizeWakeText(std::string_view text, std::size_t capacity);
// True when `phrase` occurs in `text` starting at its start or after a space and ending at its
// end or before a space. False for an empty text or phrase.
bool containsWholePhrase(std::string_view text, std::string_view phrase);
// True when a word of 3 to 8 letters begins with "dal" (but is not "daling"), or one of the
// phrases the recogniser tends to write for that word is in the text.
bool matchesDefaultWakeWordVariant(std::string_view normalized);
// research, command, or transcribe for a configured wake word (comma or line separated items);
// NoTrigger otherwise. `normalized` is a normalizeWakeText result.
Result<VoiceTrigger> matchVoiceTrigger(std::string_view normalized, std::string_view wake_words);

// ---- the level gate ----
// Cuts reads of audio into utterances: a loud read (RMS >= 0.015) starts one with the 180 ms
// heard before it; five quiet reads once it is 220 ms long, or 2.2 s of audio, end it.
class WakeGate {
 public:
  explicit WakeGate(std::uint32_t sample_rate);
  // Takes one read; true when it ended an utterance (then utterance() holds it until reset).
  bool feed(std::span<const float> read);
  // Drops both lists and stops collecting.
  void reset();
  bool collecting() const { return in_utterance_; }
  const std::vector<float>& utterance() const { return utterance_; }
  const std::vector<float>& preRoll() const { return pre_roll_; }

  const std::size_t chunk_samples;
  const std::size_t pre_roll_samples;
  const std::size_t min_utterance_samples;
  const std::size_t max_utterance_samples;

 private:
  std::vector<float> pre_roll_;
  std::vector<float> utterance_;
  bool in_utterance_ = false;
  unsigned quiet_reads_ = 0;
};

// The speech level of one read: the root mean square of its samples (0 for none).
float readLevel(std::span<const float> read);

// "warning: voice activation model reload failed: " + error.
void printWakeModelReloadFailed(Error e);

}  // namespace orrindal
