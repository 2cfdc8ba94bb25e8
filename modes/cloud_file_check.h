// `--test <pcm_file>`: sends a file of raw 32-bit float mono samples to the cloud service and
// prints the transcript as a bare line.
#pragma once
#include <string>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// Without an operand prints the usage line and fails with MissingArg; without `api_key` fails
// with NoApiKey before touching the file. Otherwise reads the whole file (no size limit, no
// format check), posts it and prints the transcript. Errors: the file's, or the transcription's
// (after "error: transcribe failed: ").
Result<> runCloudFileCheck(const Config& config, const std::vector<std::string>& operands);

}  // namespace orrindal
