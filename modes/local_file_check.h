// `--test-local <pcm_file>`: runs a file of raw 32-bit float samples through the configured local
// recogniser and prints the transcript as a bare line.
#pragma once
#include <string>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// Loads the recogniser from `model_path` (before the file is read), reads the whole file named by
// the first operand (little-endian floats at `sample_rate`; 1 to 3 trailing bytes ignored) and
// transcribes it. Errors: MissingArg (with the usage line), NoModelPath, the recogniser's errors,
// the file's errors (FileNotFound, ...), InvalidPcm for fewer than 4 bytes, the transcription's.
Result<> runLocalFileCheck(const Config& config, const std::vector<std::string>& operands);

}  // namespace orrindal
