// Speaking a text aloud: the process-wide speech engine cache, the native road (markdown
// stripped, synthesized with the cached engine, tempo changed with ffmpeg, played with the first
// outside player that works) and its fallbacks (the user's own speech command, else the
// espeak-ng system voice).
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "app/config.h"
#include "assistant/tts/tts_engine.h"
#include "platform/error.h"

namespace orrindal {

// The one engine kept loaded between calls. Never torn down: the process exit frees it.
struct TtsEngineCache {
  TtsEngine engine;  // valid only while `loaded`
  bool loaded = false;
  std::mutex lock;               // guards the fields and the engine's loading, use and release
  std::int64_t last_use_ms = 0;  // milliseconds since 1970 of the last use, written under lock
};

// The process-wide cache.
TtsEngineCache& ttsEngineCache();

// The language codes accepted for speech.
inline constexpr std::array<std::string_view, 31> kTtsLanguages{
    "en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
    "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi"};
inline constexpr std::string_view kDefaultTtsLanguage = "en";
inline constexpr std::string_view kDefaultTtsVoice = "F1";
inline constexpr float kDefaultTtsSpeed = 1.3f;
inline constexpr std::int64_t kDefaultTtsIdleUnloadMs = 180'000;

// The language to speak in: with `tts_language` empty or "auto" (any case) the hint when it is
// one of the codes (any case), else "en"; a `tts_language` that is one of the codes (any case);
// anything else "en". A chosen code keeps its letter case.
std::string_view chooseTtsLanguage(std::string_view tts_language, std::string_view hint);

// ORRINDAL_TTS_SPEED read now (blanks around it ignored); 1.3 when unset, empty or not a number.
float ttsSpeedFromEnv();

// ORRINDAL_TTS_IDLE_UNLOAD_SECS read now, in milliseconds; 180,000 when unset, empty or not a
// whole number. 0 or less means never.
std::int64_t ttsIdleLimitMs();

// Plays a WAV file with the first of "paplay <file>", "aplay -q <file>" and "ffplay -nodisp
// -autoexit -loglevel error <file>" that starts, exits with 0 and reached a sound output, waiting
// for it without a time limit. ffplay exits with 0 even when no audio device opens: its error
// output tells. ProcessFailed when none works.
Result<> playTtsWav(const std::string& path);

// The fallback speaker: writes `text` to a private file in the folder named by TEMP (else TMP,
// else TMPDIR, else "/tmp"), then runs the user's `tts_command` through "/bin/sh -c" with
// ORRINDAL_TTS_TEXT_FILE, ORRINDAL_TTS_LANGUAGE, ORRINDAL_TTS_VOICE and ORRINDAL_TTS_STEPS set,
// or, when it is unset or blank, "espeak-ng -f <file>". The text never goes on a command line.
// TtsCommandFailed when the program exits with a non-zero code, or espeak-ng reached no sound
// output; the system's error when it or the file cannot be made.
Result<> speakWithFallback(const Config& config, std::string_view text, std::string_view language);

// Speaks `text` aloud and returns when it has been played (or the fallback program has ended).
// `language_hint` is the language the caller knows (a reply's detected language, the
// configuration's `language` for --say), used when `tts_language` asks for automatic choice.
// Success, with nothing run, when nothing but blanks and invisible characters is left to speak
// after markdown stripping. A failure of the native road warns "native supertonic failed:
// <error>, falling back" when the engine could not load or synthesize, and "native supertonic
// playback failed: <error>, falling back" when the speech could not be written, tempo-changed or
// played; no assets fall back without a warning. Errors are the fallback's, or OutOfMemory. Calls
// must not overlap in one process (the speech files are named after the process id); the engine
// itself is shared safely with unloadIdleTtsEngine.
Result<> speakText(const Config& config, std::string_view text, std::string_view language_hint);

// Releases the cached engine when it has not been used for the idle limit
// (ttsIdleLimitMs). Never waits: returns at once while the engine is in use.
void unloadIdleTtsEngine();

}  // namespace orrindal
