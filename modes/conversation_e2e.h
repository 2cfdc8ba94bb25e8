// `--conversation-e2e <text>`: speaks a text with the speech synthesis, hears it back with the
// configured local recogniser and compares the two texts, ignoring case, punctuation and spacing.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// Joins the operands with single blanks, synthesizes the text into a temporary WAV file, has
// ffmpeg turn it into raw floats at `sample_rate`, transcribes those with the recogniser of
// `model_path` (loaded only after the conversion) and prints the "expected: " and "transcript: "
// lines. Both temporary files are removed on every way out. Errors: MissingArg (with the usage
// line), NoModelPath (before anything is synthesized), the synthesis's (AssetsNotFound, ...),
// ffmpeg's start errors, FfmpegFailed, InvalidPcm (under one sample), the file's, the
// recogniser's, and TranscriptMismatch (after the mismatch line).
Result<> runConversationE2e(const Config& config, const std::vector<std::string>& operands);

// A fresh path for one temporary file of the round trip: the private temporary folder inside
// TMPDIR (trailing slashes removed, so an empty or all-slash value gives the root) or "/tmp",
// then "orrindal-conversation-e2e-" + nanoseconds since 1970 + "." + `extension`. The folder is
// created on first use.
Result<std::string> e2eTempPath(std::string_view extension);

// Lower-case ASCII letters and digits in words separated by single blanks; every other byte
// separates words; the word "ok" becomes "okay". A text with no letters or digits gives "".
std::string normalizeForComparison(std::string_view text);

}  // namespace orrindal
