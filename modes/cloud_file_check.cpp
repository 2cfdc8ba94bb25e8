// The `--test` mode: a raw sample file sent to the cloud transcription.
#include "modes/cloud_file_check.h"

#include "app/cli.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "speech/audio_cleanup.h"
#include "speech/cloud_transcribe.h"

namespace orrindal {

Result<> runCloudFileCheck(const Config& config, const std::vector<std::string>& operands) {
  if (operands.empty()) {
    printUsage("--test <pcm_file>");
    return Unexpected(Error::MissingArg);
  }
  if (!config.api_key) return Unexpected(Error::NoApiKey);
  const std::string& path = operands[0];
  logInfo("reading: ", path);
  auto size = fileSize(path);
  if (!size) return Unexpected(size.error());
  auto bytes = readFileCapped(path, *size);
  if (!bytes) return Unexpected(bytes.error());
  logInfo("sending ", bytes->size(), " bytes to ", config.api_url, "/transcribe");
  std::string filler;
  auto text = transcribeCloud(config, *config.api_key, *bytes, &filler);
  if (!text && text.error() == Error::DegenerateTranscript) {
    // The service works and heard only filler words: no transcript to show.
    printFillerOnly(filler);
    return {};
  }
  if (!text) {
    printTranscribeFailed(text.error());
    return Unexpected(text.error());
  }
  logLine(*text);
  return {};
}

}  // namespace orrindal
