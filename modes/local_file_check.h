// `--test-local <pcm_file>`: runs a file of raw 32-bit float samples through the configured local
// recogniser and prints the transcript as a bare line, as it came (filler words included).
#pragma once
#include <string>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// Loads the recogniser from `model_path` (before the file is read), reads the whole file named by
// the first operand (little-endian floats at `sample_rate`; 1 to 3 trailing bytes ignored) and
// transcribes it. A transcription the recogniser finds says nothing (DegenerateTranscript) ends
// with "warning: transcription returned no text" and success, as `--test` ends an empty reply:
// for a model, a decode that is empty, "<unk>" or "<blk>" in any letter case, or that holds no
// ASCII letter or digit and no visible non-ASCII character (ASCII punctuation, blanks and
// invisible characters only: isDegenerateTranscript, after the spaces at its ends are cut); for
// the VibeVoice server, no text or invisible characters only, also after its restart. Any other
// text, filler words and non-ASCII punctuation included, is the transcript. Errors: MissingArg
// (with the usage line), NoModelPath, the recogniser's errors, the file's errors (FileNotFound,
// ...), InvalidPcm for fewer than 4 bytes, the transcription's other errors.
Result<> runLocalFileCheck(const Config& config, const std::vector<std::string>& operands);

}  // namespace orrindal
