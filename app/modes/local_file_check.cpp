// The `--test-local` mode: a raw sample file through the local recogniser.
#include "app/modes/local_file_check.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "app/cli.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "speech/local_asr.h"

namespace orrindal {

namespace {

// The whole file: as many bytes as its attributes give, fewer when it ends early.
Result<std::string> readWholeFile(const std::string& path) {
  auto f = openForReading(path);
  if (!f) return Unexpected(f.error());
  struct stat st {};
  if (::fstat(f->get(), &st) != 0) return Unexpected(errorFromErrno(errno));
  return readFdCapped(f->get(), static_cast<std::size_t>(st.st_size));
}

}  // namespace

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
  auto bytes = readWholeFile(path);
  Result<> outcome;
  if (!bytes) {
    outcome = Unexpected(bytes.error());
  } else if (bytes->size() < sizeof(float)) {
    outcome = Unexpected(Error::InvalidPcm);
  } else {
    std::vector<float> samples(bytes->size() / sizeof(float));
    std::memcpy(samples.data(), bytes->data(), samples.size() * sizeof(float));
    auto transcript = transcribeLocal(*engine, samples, config.sample_rate);
    if (transcript)
      logLine(transcript->text);
    else
      outcome = Unexpected(transcript.error());
  }
  deinitLocalAsr(*engine);
  return outcome;
}

}  // namespace orrindal
