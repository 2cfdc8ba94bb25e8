// Voice activation: the thread, its level gate and the wake-word matching.
#include "listen/voice_activation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/audio_cleanup.h"
#include "speech/local_asr.h"

namespace orrindal {
namespace {

constexpr float kSpeechLevel = 0.015f;
constexpr unsigned kQuietReadsToEnd = 5;
constexpr std::int64_t kDeadlineAfterMatchMs = 1800;
constexpr std::int64_t kDeadlineAfterMissMs = 1200;
constexpr std::int64_t kReleasedPauseMs = 80;
constexpr std::int64_t kReadErrorPauseMs = 150;
constexpr std::int64_t kOpenErrorPauseMs = 500;
constexpr std::int64_t kDefaultIdleUnloadSecs = 300;
constexpr std::string_view kEnvBlanks = " \t\r\n";

// What the recogniser tends to write for the default wake word besides its own spelling.
constexpr std::string_view kDefaultWakeVariants[] = {"doll", "dull", "dahl"};

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The thread's environment settings, read once at its start.
struct WakeSettings {
  bool use_gpu = false;
  std::int64_t idle_unload_ms = 0;  // 0 or less: the model stays loaded
};

bool wakeGpuFromEnv() {
  auto v = getEnv("ORRINDAL_WAKEWORD_CUDA");
  if (!v) return false;
  std::string_view t = trim(*v, kEnvBlanks);
  return t == "1" || equalsIgnoreCaseAscii(t, "true") || equalsIgnoreCaseAscii(t, "yes");
}

// Milliseconds; saturated rather than overflowed for huge second counts.
std::int64_t wakeIdleUnloadMsFromEnv() {
  std::int64_t secs = kDefaultIdleUnloadSecs;
  if (auto v = getEnv("ORRINDAL_WAKEWORD_IDLE_UNLOAD_SECS")) {
    if (auto parsed = parseDecimalI64(trim(*v, kEnvBlanks))) secs = *parsed;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1000;
  if (secs > kMax) return std::numeric_limits<std::int64_t>::max();
  if (secs < -kMax) return std::numeric_limits<std::int64_t>::min();
  return secs * 1000;
}

}  // namespace

std::string_view voiceTriggerName(VoiceTrigger trigger) {
  switch (trigger) {
    case VoiceTrigger::transcribe: return "transcribe";
    case VoiceTrigger::command: return "command";
    case VoiceTrigger::research: return "research";
    case VoiceTrigger::none: break;
  }
  return "none";
}

std::string normalizeWakeText(std::string_view text, std::size_t capacity) {
  std::string out;
  bool gap = false;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (!isAsciiLetter(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) {
      if (out.size() >= capacity) break;
      out.push_back(' ');
    }
    gap = false;
    if (out.size() >= capacity) break;
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool containsWholePhrase(std::string_view text, std::string_view phrase) {
  if (text.empty() || phrase.empty()) return false;
  for (std::size_t at = text.find(phrase); at != std::string_view::npos;
       at = text.find(phrase, at + 1)) {
    bool starts = at == 0 || text[at - 1] == ' ';
    std::size_t end = at + phrase.size();
    bool ends = end == text.size() || text[end] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

bool matchesDefaultWakeWordVariant(std::string_view normalized) {
  std::string_view rest = normalized;
  while (!rest.empty()) {
    std::size_t sp = rest.find(' ');
    std::string_view word = rest.substr(0, sp);
    rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
    if (word.size() >= 3 && word.size() <= 8 && word.starts_with("dal") && word != "daling")
      return true;
  }
  for (std::string_view v : kDefaultWakeVariants)
    if (containsWholePhrase(normalized, v)) return true;
  return false;
}

Result<VoiceTrigger> matchVoiceTrigger(std::string_view normalized, std::string_view wake_words) {
  if (containsWholePhrase(normalized, "research")) return VoiceTrigger::research;
  if (containsWholePhrase(normalized, "command")) return VoiceTrigger::command;
  std::string_view rest = wake_words;
  while (!rest.empty()) {
    std::size_t cut = rest.find_first_of(",\n\r");
    std::string_view raw = trim(rest.substr(0, cut), " \t");
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (raw.empty()) continue;
    std::string item = normalizeWakeText(raw, kWakeWordCap);
    if (item.empty()) continue;
    if (containsWholePhrase(normalized, item)) return VoiceTrigger::transcribe;
    if (item == "hey orrin" && containsWholePhrase(normalized, "orrin"))
      return VoiceTrigger::transcribe;
    if ((item == "dal" || item == "hey dal") && matchesDefaultWakeWordVariant(normalized))
      return VoiceTrigger::transcribe;
  }
  return Unexpected(Error::NoTrigger);
}

float readLevel(std::span<const float> read) {
  if (read.empty()) return 0;
  double sum = 0;
  for (float s : read) sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(read.size())));
}

WakeGate::WakeGate(std::uint32_t rate)
    : chunk_samples(std::max<std::size_t>(1, rate * 80ull / 1000)),
      pre_roll_samples(std::max<std::size_t>(chunk_samples, rate * 180ull / 1000)),
      min_utterance_samples(std::max<std::size_t>(chunk_samples, rate * 220ull / 1000)),
      max_utterance_samples(std::max<std::size_t>(4 * chunk_samples, rate * 2200ull / 1000)) {}

bool WakeGate::feed(std::span<const float> read) {
  const bool loud = readLevel(read) >= kSpeechLevel;
  try {
    if (in_utterance_) {
      utterance_.insert(utterance_.end(), read.begin(), read.end());
      quiet_reads_ = loud ? 0 : quiet_reads_ + 1;
      if (quiet_reads_ >= kQuietReadsToEnd || utterance_.size() >= max_utterance_samples)
        return true;
      if (utterance_.size() < min_utterance_samples) quiet_reads_ = 0;
      return false;
    }
    if (loud) {
      utterance_ = std::move(pre_roll_);
      pre_roll_.clear();
      utterance_.insert(utterance_.end(), read.begin(), read.end());
      in_utterance_ = true;
      quiet_reads_ = 0;
      return false;
    }
    if (read.size() >= pre_roll_samples) {
      pre_roll_.assign(read.end() - static_cast<std::ptrdiff_t>(pre_roll_samples), read.end());
    } else {
      pre_roll_.insert(pre_roll_.end(), read.begin(), read.end());
      if (pre_roll_.size() > pre_roll_samples)
        pre_roll_.erase(
            pre_roll_.begin(),
            pre_roll_.begin() + static_cast<std::ptrdiff_t>(pre_roll_.size() - pre_roll_samples));
    }
  } catch (const std::bad_alloc&) {
    // The read is lost; the gate goes on with what it has.
  }
  return false;
}

void WakeGate::reset() {
  pre_roll_.clear();
  utterance_.clear();
  in_utterance_ = false;
  quiet_reads_ = 0;
}

void printWakeModelReloadFailed(Error e) { logWarn("voice activation model reload failed: ", e); }

namespace {

// Whether the settings let voice activation work at all; a warning says why not. A rate other
// than 16 kHz only warns.
bool wakeConfigUsable(const Config& config) {
  if (!config.voice_activation_enabled) return false;
  if (!config.model_path) {
    logWarn("voice activation disabled: no local model configured");
    return false;
  }
  if (config.sample_rate != 16000)
    logWarn("voice activation expects 16000 Hz audio, got ", config.sample_rate);
  return true;
}

// The running thread's own state, and one method per step of a pass of its loop.
class WakeListener {
 public:
  WakeListener(VoiceActivationArgs& args, LocalAsrEngine engine, WakeSettings settings)
      : st_(args.state),
        config_(args.config),
        open_(args.open_capture ? args.open_capture : CaptureOpener(openMicCapture)),
        settings_(settings),
        rate_(args.config.sample_rate),
        engine_(std::move(engine)),
        model_last_use_ms_(nowMillis()),
        gate_(rate_) {}

  // One pass: stop, idle unload, release, open, read, gate, and the end of an utterance. False
  // once a stop was requested (the microphone is released then).
  bool pass() {
    if (st_.stop_requested) {
      releaseMic();
      return false;  // the gate's lists and the engine go with the listener
    }
    unloadIdleModel();
    if (st_.release_requested) {
      stayReleased();
      return true;
    }
    if (!mic_ && !openMic()) return true;
    if (!readChunk()) return true;
    if (gate_.feed(read_)) endUtterance(nowMillis());
    return true;
  }

 private:
  // Closed before it is reported free, on every path.
  void releaseMic() {
    mic_.reset();
    st_.capture_released = 1;
  }

  void unloadIdleModel() {
    if (settings_.idle_unload_ms <= 0 || gate_.collecting() || !engine_) return;
    if (nowMillis() - model_last_use_ms_ < settings_.idle_unload_ms) return;
    deinitLocalAsr(*engine_);
    engine_.reset();
    logInfo("voice activation: model unloaded after idle");
  }

  // An action has the microphone: drop what was heard and keep away.
  void stayReleased() {
    gate_.reset();
    releaseMic();
    sleepMillis(kReleasedPauseMs);
  }

  // Opens and starts the microphone; false (after a warning and a pause) when it cannot.
  bool openMic() {
    // Marked as taken before the open and the request checked again after the mark: an action
    // that asked in between either sees the mark and waits, or is seen here.
    st_.capture_released = 0;
    if (st_.release_requested) {
      st_.capture_released = 1;
      return false;
    }
    auto opened = open_(rate_);
    if (!opened) {
      logWarn("voice activation capture init failed: ", opened.error());
      st_.capture_released = 1;
      sleepMillis(kOpenErrorPauseMs);
      return false;
    }
    if (!startMicCapture(*opened)) {  // a failed start closes the capture itself
      logWarn("voice activation capture start failed: ", Error::WasapiStartFailed);
      st_.capture_released = 1;
      sleepMillis(kOpenErrorPauseMs);
      return false;
    }
    mic_ = std::move(*opened);
    return true;
  }

  // Takes what has arrived (at most one chunk) into read_; false (after a pause) when nothing
  // came or the read failed, which releases the microphone.
  bool readChunk() {
    auto drained = drainCapturePackets(*mic_, static_cast<std::uint32_t>(gate_.chunk_samples));
    if (!drained) {
      logWarn("voice activation read failed: ", drained.error());
      releaseMic();
      sleepMillis(kReadErrorPauseMs);
      return false;
    }
    read_.assign(drained->begin(), drained->end());
    mic_->samples.clear();  // the capture's own list never grows
    if (read_.empty()) {
      sleepMillis(kReleasedPauseMs);
      return false;
    }
    return true;
  }

  // An utterance ended at `t`: heard unless it falls inside the deadline of the last one.
  void endUtterance(std::int64_t t) {
    if (t < deadline_ms_) return gate_.reset();
    if (!engine_) {
      auto reloaded = initLocalAsr(*config_.model_path, settings_.use_gpu);
      if (!reloaded) {
        printWakeModelReloadFailed(reloaded.error());
        deadline_ms_ = t + kDeadlineAfterMissMs;
        return gate_.reset();
      }
      engine_ = std::move(*reloaded);
    }
    deadline_ms_ = t + hearUtterance();
    model_last_use_ms_ = nowMillis();
    gate_.reset();
  }

  // Transcribes the utterance and posts the trigger it holds; the pause before the next one.
  std::int64_t hearUtterance() {
    std::vector<float> copy = gate_.utterance();
    std::span<float> kept = preprocessAudio(copy);
    if (kept.empty()) return kDeadlineAfterMissMs;
    auto heard = transcribeLocal(*engine_, kept, rate_);
    if (!heard) return kDeadlineAfterMissMs;
    auto trigger =
        matchVoiceTrigger(normalizeWakeText(heard->text, kWakeTranscriptCap), config_.wake_words);
    if (!trigger) {
      if (!trim(heard->text, " \t\r\n").empty())
        logInfo("voice activation heard \"", singleLine(heard->text), "\" (no wake match)");
      return kDeadlineAfterMissMs;
    }
    logInfo("voice activation matched ", voiceTriggerName(*trigger), " from \"",
            singleLine(heard->text), "\"");
    // The request comes first, so the thread stays off the microphone from here until the
    // action that takes the trigger has finished.
    st_.release_requested = 1;
    std::uint8_t none = 0;
    st_.pending_trigger.compare_exchange_strong(none, static_cast<std::uint8_t>(*trigger));
    return kDeadlineAfterMatchMs;
  }

  VoiceActivationState& st_;
  const Config& config_;
  const CaptureOpener open_;
  const WakeSettings settings_;
  const std::uint32_t rate_;
  std::optional<LocalAsrEngine> engine_;
  std::int64_t model_last_use_ms_;
  WakeGate gate_;
  std::int64_t deadline_ms_ = 0;   // utterances that end before it are dropped unheard
  std::optional<MicCapture> mic_;  // open and started, or none
  std::vector<float> read_;
};

}  // namespace

void voiceActivationMain(VoiceActivationArgs& args) {
  args.state.capture_released = 1;
  if (!wakeConfigUsable(args.config)) return;
  const WakeSettings settings{wakeGpuFromEnv(), wakeIdleUnloadMsFromEnv()};
  auto engine = initLocalAsr(*args.config.model_path, settings.use_gpu);
  if (!engine) {
    logWarn("voice activation disabled: model init failed: ", engine.error());
    return;
  }
  logInfo("voice activation listening for transcribe wake words \"", args.config.wake_words,
          "\" plus command/research");
  WakeListener listener(args, std::move(*engine), settings);
  while (listener.pass()) {
  }
}

std::optional<VoiceActivationHandle> startVoiceActivation(const Config& config,
                                                          CaptureOpener open_capture) {
  VoiceActivationHandle h;
  try {
    h.state = std::make_unique<VoiceActivationState>();
    h.args = std::unique_ptr<VoiceActivationArgs>(
        new VoiceActivationArgs{*h.state, config, std::move(open_capture)});
  } catch (const std::bad_alloc&) {
    logWarn("voice activation start failed: ", Error::OutOfMemory);
    return std::nullopt;
  }
  VoiceActivationArgs* args = h.args.get();
  auto thread = startThread([args] { voiceActivationMain(*args); });
  if (!thread) {
    logWarn("voice activation start failed: ", Error::Unexpected);
    return std::nullopt;
  }
  h.thread = std::move(*thread);
  return h;
}

void stopVoiceActivation(VoiceActivationHandle& handle) {
  if (!handle.state) return;
  handle.state->stop_requested = 1;
  if (handle.thread.joinable()) handle.thread.join();
  handle.args.reset();
  handle.state.reset();
}

}  // namespace orrindal
