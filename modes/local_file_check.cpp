// The `--test-local` mode: a raw sample file through the local recogniser.
#include "modes/local_file_check.h"

#include "app/cli.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "speech/audio_cleanup.h"
#include "speech/local_asr.h"

namespace orrindal {

Result<> runLocalFileCheck(const Config& config, const std::vector<std::string>& operands) {
  if (operands.empty()) {
    printUsage("--test-local <pcm_file>");
    return Unexpected(Error::MissingArg);
  }
  // Only the configured path counts here, never the default model folder.
  if (!config.model_path) return Unexpected(Error::NoModelPath);
  auto engine = initLocalAsr(*config.model_path, false);
  if (!engine) return Unexpected(engine.error());

  const std::string& path = operands.front();
  logInfo("reading: ", path);
  auto samples = readFloatFile(path);
  Result<> outcome;
  if (!samples) {
    outcome = Unexpected(samples.error());
  } else if (samples->empty()) {
    outcome = Unexpected(Error::InvalidPcm);
  } else {
    auto transcript = transcribeLocal(*engine, *samples, config.sample_rate);
    if (transcript)
      logLine(transcript->text);
    else if (transcript.error() == Error::DegenerateTranscript)
      // The recogniser works and made out nothing: told as every mode tells a text that holds
      // nothing, the run itself did not fail.
      printFillerOnly("");
    else
      outcome = Unexpected(transcript.error());
  }
  deinitLocalAsr(*engine);
  return outcome;
}

}  // namespace orrindal
