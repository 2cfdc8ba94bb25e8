// synthesizeToWavFile and the --tts-wav mode.
#include "assistant/tts/tts_wav.h"

#include <cstdio>

#include "app/cli.h"
#include "assistant/tts/synthesis.h"
#include "assistant/tts/tempo.h"
#include "assistant/tts/tts_assets.h"
#include "assistant/tts/tts_engine.h"
#include "assistant/tts/tts_text.h"
#include "platform/log.h"
#include "platform/wav.h"

namespace orrindal {

// Once the engine has loaded, releaseTtsEngine is only reached when the raw write succeeds. On the
// earlier returns, the engine's destructor does the release.
Result<> synthesizeToWavFile(const Config& config, std::string_view text, std::string_view language,
                             const std::string& output) {
  auto assets = findTtsAssetsDir(config.tts_assets_dir);
  if (!assets) return Unexpected(Error::AssetsNotFound);
  auto engine = loadTtsEngineWithFallback(*assets);
  if (!engine) return Unexpected(engine.error());
  const std::string_view voice =
      config.tts_voice.empty() ? std::string_view("F1") : config.tts_voice;
  auto audio = synthesizeSpeech(*engine, text, language, voice, config.tts_steps);
  if (!audio) return Unexpected(audio.error());

  // For example, "out.wav" gives the intermediate file "out.wav.raw.wav", next to the output.
  const std::string raw = output + ".raw.wav";
  if (auto written = writeWavPcm16(raw, audio->samples, audio->sample_rate); !written) {
    // Removes a partly written raw file before returning the write's error.
    std::remove(raw.c_str());
    return written;
  }
  audio->wave.reset();  // on disk now; the tempo change need not share memory with it
  auto result = applyTempo(raw, output, kTtsWavSpeed);
  // The raw file is deleted whether or not the tempo change succeeded. Its result is then returned
  // as given.
  std::remove(raw.c_str());
  releaseTtsEngine(*engine);
  return result;
}

void printTtsWavUsage() { printUsage("--tts-wav OUT.wav \"text\""); }

Result<> runTtsWav(const Config& config, const std::vector<std::string>& operands) {
  if (operands.empty()) {
    printTtsWavUsage();
    return Unexpected(Error::MissingArg);
  }
  // Every later operand is joined with single blanks. With {"o.wav", "Hello", "world"} the text is
  // "Hello world".
  const std::string& output = operands[0];
  std::string joined;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    if (!joined.empty()) joined.push_back(' ');
    joined += operands[i];
  }
  auto text = stripMarkdownForSpeech(joined);
  if (!text) return Unexpected(text.error());
  // The language comes from the config, not the operands.
  if (auto ok = synthesizeToWavFile(config, *text, config.language, output); !ok) return ok;
  logInfo("wrote ", output);
  return {};
}

}  // namespace orrindal
