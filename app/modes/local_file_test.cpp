// The local half of the file transcription tests.
#include "app/modes/local_file_test.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/cli.h"
#include "platform/log.h"
#include "speech/local_asr.h"

namespace orrindal {

namespace {

// The whole file: a buffer of the size its attributes give, filled until full or end of file.
Result<std::string> readWholeFile(const std::string& path) {
  // O_CLOEXEC keeps this descriptor out of any child process started while the file is open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(errorFromErrno(errno));
  // Closes the descriptor on every return below, the failed fstat and read included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unexpected(errorFromErrno(errno));
  // The buffer takes the size fstat reported; an empty file gives an empty string, which the
  // caller then rejects as InvalidPcm.
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      // A read interrupted by a signal is simply tried again.
      if (errno == EINTR) continue;
      return Unexpected(errorFromErrno(errno));
    }
    // A file that is shorter than its reported size ends the loop early; the resize drops the
    // unfilled tail.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return data;
}

}  // namespace

Result<> runLocalFileTest(const Config& config, const std::vector<std::string>& operands) {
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
    // Whole floats only: a 10-byte file gives 2 samples, and its last 2 bytes are ignored.
    std::vector<float> samples(bytes->size() / sizeof(float));
    std::memcpy(samples.data(), bytes->data(), samples.size() * sizeof(float));
    auto transcript = transcribeLocal(*engine, samples, config.sample_rate);
    if (transcript)
      logLine(transcript->text);
    else
      outcome = Unexpected(transcript.error());
  }
  // Reached after every outcome of reading and transcription, so the engine is always released
  // once it was made.
  deinitLocalAsr(*engine);
  return outcome;
}

}  // namespace orrindal
