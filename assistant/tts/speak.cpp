// speakText, its engine cache and idle unload, the players and the fallback speakers.
#include "assistant/tts/speak.h"

#include <unistd.h>
#include <cmath>
#include <limits>

#include "assistant/tts/synthesis.h"
#include "assistant/tts/tempo.h"
#include "assistant/tts/tts_assets.h"
#include "assistant/tts/tts_text.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/text.h"
#include "platform/wav.h"

namespace orrindal {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool isTtsLanguage(std::string_view code) {
  if (code.size() != 2) return false;
  for (std::string_view known : kTtsLanguages)
    if (equalsIgnoreCaseAscii(code, known)) return true;
  return false;
}

// The two speech files of this process: raw synthesis and the tempo-changed file played. They
// live in the private temporary folder, so nobody else can predict or redirect them, and both
// are removed (the played one first) however the speaking ends.
struct TtsTempWav {
  RemoveFileOnExit raw;
  RemoveFileOnExit play;
};

Result<TtsTempWav> ttsTempWavNames() {
  auto dir = privateTempDir();
  if (!dir) return Unexpected(dir.error());
  std::string base = strCat(*dir, "/orrindal-tts-", static_cast<long long>(::getpid()));
  return TtsTempWav{base + ".raw.wav", base + ".wav"};
}

// The folder of the fallback text file: TEMP, else TMP, else TMPDIR, else "/tmp", without
// trailing slashes or backslashes.
std::string fallbackTextFolder() {
  std::string folder = "/tmp";
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    if (auto v = getEnv(name)) {
      folder = *v;
      break;
    }
  }
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// Whether ffplay, run at "-loglevel error", found no sound output (or nothing it could play).
bool ffplayFoundNoOutput(std::string_view err) {
  // ffplay goes on without sound when no audio device opens, then ends with nothing to play and
  // exit code 0; its own error lines are the only sign.
  return err.find("audio open failed") != std::string_view::npos ||
         err.find("Failed to open file") != std::string_view::npos;
}

// Whether espeak-ng could not open its sound output.
bool espeakFoundNoOutput(std::string_view err) {
  // espeak-ng reports a sound output it cannot open as an "error: " line and still exits with 0.
  return startsWith(err, "error: ") || err.find("\nerror: ") != std::string_view::npos;
}

// The native road's synthesis: the assets folder, the cached engine (loaded when missing or from
// another folder) and the speech. AssetsNotFound when there are no assets. Any error sends the
// caller to the fallback.
Result<TtsAudio> synthesizeNative(const Config& config, std::string_view text,
                                  std::string_view language, std::string_view voice) {
  auto folder = findTtsAssetsDir(config.tts_assets_dir);
  if (!folder) return Unexpected(Error::AssetsNotFound);

  TtsEngineCache& cache = ttsEngineCache();
  Result<TtsAudio> audio = Unexpected(Error::OrtFailure);
  {
    std::unique_lock lock(cache.lock);
    cache.last_use_ms = nowMillis();
    if (cache.loaded && cache.engine.assets_dir != *folder) {
      releaseTtsEngine(cache.engine);
      cache.engine = TtsEngine{};
      cache.loaded = false;
    }
    if (!cache.loaded) {
      auto engine = loadTtsEngineWithFallback(*folder);
      if (!engine) return Unexpected(engine.error());
      cache.engine = std::move(*engine);
      cache.loaded = true;
      logInfo("supertonic: engine ready (", cache.engine.gpu ? "GPU/CUDA" : "CPU", ")");
    }
    audio = synthesizeSpeech(cache.engine, text, language, voice, config.tts_steps);
    cache.last_use_ms = nowMillis();
  }
  return audio;
}

// The native road's playback of synthesized speech: the speech files, the tempo change and the
// players. Takes the speech over, so none of it is held through a fallback. Any error sends the
// caller to the fallback.
Result<> playNative(TtsAudio audio) {
  auto files = ttsTempWavNames();
  if (!files) return Unexpected(files.error());
  if (auto written = writeWavPcm16(files->raw.path, audio.samples, audio.sample_rate); !written)
    return written;
  audio.wave.reset();  // on disk now: not held through the tempo change and the playback
  if (auto tempo = applyTempo(files->raw.path, files->play.path, ttsSpeedFromEnv()); !tempo)
    return tempo;
  return playTtsWav(files->play.path);
}

}  // namespace

TtsEngineCache& ttsEngineCache() {
  // Never destroyed: the runtime's handles must not be released during process exit.
  static auto* cache = new TtsEngineCache();
  return *cache;
}

std::string_view chooseTtsLanguage(std::string_view tts_language, std::string_view hint) {
  if (tts_language.empty() || equalsIgnoreCaseAscii(tts_language, "auto"))
    return isTtsLanguage(hint) ? hint : kDefaultTtsLanguage;
  if (isTtsLanguage(tts_language)) return tts_language;
  return kDefaultTtsLanguage;
}

float ttsSpeedFromEnv() {
  auto raw = getEnv("ORRINDAL_TTS_SPEED");
  if (!raw) return kDefaultTtsSpeed;
  return parseEnvNumber<float>(*raw).value_or(kDefaultTtsSpeed);
}

std::int64_t ttsIdleLimitMs() {
  auto raw = getEnv("ORRINDAL_TTS_IDLE_UNLOAD_SECS");
  if (!raw) return kDefaultTtsIdleUnloadMs;
  auto secs = parseDecimalI64(trim(*raw, kBlanks));
  if (!secs) return kDefaultTtsIdleUnloadMs;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1000;
  if (*secs > kMax) return std::numeric_limits<std::int64_t>::max();
  if (*secs < -kMax) return std::numeric_limits<std::int64_t>::min();
  return *secs * 1000;
}

Result<> playTtsWav(const std::string& path) {
  struct Player {
    std::vector<std::string> argv;
    bool (*foundNoOutput)(std::string_view err);  // reads a run that exited with 0
  };
  const Player players[] = {
      {{"paplay", path}, nullptr},
      {{"aplay", "-q", path}, nullptr},
      // "-loglevel error", not "quiet": the failure to open a sound output must show.
      {{"ffplay", "-nodisp", "-autoexit", "-loglevel", "error", path}, ffplayFoundNoOutput},
  };
  for (const Player& p : players) {
    auto run = runCollect(p.argv);
    if (!run || run->terminated || run->exit_code != 0) continue;
    if (p.foundNoOutput && p.foundNoOutput(run->err)) continue;
    return {};
  }
  return Unexpected(Error::ProcessFailed);
}

Result<> speakWithFallback(const Config& config, std::string_view text, std::string_view language) {
  auto dir = privateTempDirIn(fallbackTextFolder());
  if (!dir) return Unexpected(dir.error());
  const std::string path = strCat(*dir, "/orrindal-tts-", nowNanos(), ".txt");
  if (auto written = writeFile(path, text, 0600); !written) return written;
  RemoveFileOnExit remove{path};

  Result<> result;
  if (config.tts_command && !trim(*config.tts_command, kBlanks).empty()) {
    RunOptions opts;
    opts.env = {{"ORRINDAL_TTS_TEXT_FILE", path},
                {"ORRINDAL_TTS_LANGUAGE", std::string(language)},
                {"ORRINDAL_TTS_VOICE", config.tts_voice},
                {"ORRINDAL_TTS_STEPS", strCat(config.tts_steps)}};
    auto code = runQuiet({"/bin/sh", "-c", *config.tts_command}, opts);
    if (!code)
      result = Unexpected(code.error());
    else if (*code != 0)
      result = Unexpected(Error::TtsCommandFailed);
  } else {
    auto run = runCollect({"espeak-ng", "-f", path});
    if (!run)
      result = Unexpected(run.error());
    else if (run->terminated || run->exit_code != 0 || espeakFoundNoOutput(run->err))
      result = Unexpected(Error::TtsCommandFailed);
  }
  return result;
}

Result<> speakText(const Config& config, std::string_view text, std::string_view language_hint) {
  auto stripped = stripMarkdownForSpeech(text);
  if (!stripped) return Unexpected(stripped.error());
  // Unicode blanks and invisible format characters are no more to say than ASCII blanks.
  const std::string_view speech = trimInvisible(*stripped);
  if (speech.empty()) return {};
  const std::string_view language = chooseTtsLanguage(config.tts_language, language_hint);
  const std::string_view voice =
      config.tts_voice.empty() ? kDefaultTtsVoice : std::string_view(config.tts_voice);

  // The warning tells which half of the native road failed: a machine without a sound output
  // synthesizes well and only fails to play.
  auto audio = synthesizeNative(config, speech, language, voice);
  if (!audio) {
    if (audio.error() != Error::AssetsNotFound)
      logWarn("native supertonic failed: ", audio.error(), ", falling back");
  } else if (auto played = playNative(std::move(*audio)); !played) {
    logWarn("native supertonic playback failed: ", played.error(), ", falling back");
  } else {
    return {};
  }
  return speakWithFallback(config, speech, language);
}

void unloadIdleTtsEngine() {
  TtsEngineCache& cache = ttsEngineCache();
  std::unique_lock lock(cache.lock, std::try_to_lock);
  if (!lock.owns_lock() || !cache.loaded) return;
  const std::int64_t limit = ttsIdleLimitMs();
  if (limit <= 0) return;
  if (nowMillis() - cache.last_use_ms >= limit) {
    releaseTtsEngine(cache.engine);
    cache.engine = TtsEngine{};
    cache.loaded = false;
    logInfo("supertonic: engine unloaded after idle");
  }
}

}  // namespace orrindal
