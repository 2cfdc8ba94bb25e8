// Rebuilding missing history transcripts from the saved audio through the cloud service: one
// recording named on the command line (`--retranscribe-history <base>`), or, in the background
// before the workspace window opens, every recent recording that has audio but no transcript.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// How many of the newest recordings the background recovery looks at.
inline constexpr std::uint64_t kRecoveryEntryLimit = 50;

// Decodes a WAV or Opus file with ffmpeg into 16 kHz mono 32-bit float little-endian samples
// (4 bytes each). The intermediate raw file (0600) lives in the private temporary folder and is
// gone when the call returns. Errors: FfmpegFailed (ffmpeg missing, failing, or no output file),
// EmptyAudio, the temporary path's and the read's errors.
Result<std::string> decodeAudioToPcm(const std::string& inputPath);

struct RetranscribedText {
  std::string text;
  std::optional<Error> save_error;  // why "<base>.txt" could not be written; nothing once it was
};

// Decodes the recording `base` of the history folder ("<base>.wav", else "<base>.opus"), sends it
// to the cloud transcription and writes "<base>.txt". A transcript that cannot be written is still
// returned, after "warning: audio history transcript save failed: ...", with the write's error in
// `save_error`.
// Errors: NoApiKey (before anything is touched), InvalidPath for a base holding "/", the history
// folder's error, NoAudioFile, the decode's errors, DegenerateTranscript (the service heard only
// filler words or answered with empty texts; after the filler warning, nothing written, the
// last rejected text in `*rejected` when given), the cloud's other errors (after
// "error: retranscribe failed: ...").
Result<RetranscribedText> retranscribeHistory(const Config& config, std::string_view base,
                                              std::string* rejected = nullptr);

// "error: retranscribe failed: " + error.
void printRetranscribeFailed(Error e);
// "error: usage: orrindal --retranscribe-history <history_base_name>".
void printRetranscribeUsage();

// The `--retranscribe-history` mode: retranscribes operands[0] and prints the transcript as a
// bare line; a recording of filler words ends normally after its warning, with no line. Errors:
// MissingArg (after the usage line) and the other errors of retranscribeHistory.
Result<> runRetranscribeHistory(const Config& config, const std::vector<std::string>& operands);

// Starts the background recovery on a detached thread with its own copy of `api_url`, `api_key`
// and `audio_history_dir`, when `mode` is cloud and `api_key` is set. Returns whether a worker was
// started; failures to start are silent.
bool startBackgroundRecovery(const Config& config);

// The recovery itself (the worker's body): among the 50 newest recordings, newest first, each one
// with audio and an absent or empty transcript is retranscribed. Every failure is a warning.
void backgroundRecoveryMain(const Config& settings);

}  // namespace orrindal
