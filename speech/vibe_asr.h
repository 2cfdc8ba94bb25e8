// The VibeVoice recognition server: one process-wide child program, "asr_stream_server", that
// loads a model folder's two GGUF files and answers one request at a time over a line protocol.
//
// Protocol (lines end in "\n", trailing "\r" ignored): the server's first line is "---READY---";
// a request is the path of a 16-bit mono WAV file; the reply is transcript lines up to
// "---END---", a line starting with "[ERROR]" marking a failed request; "EXIT" ends the server.
//
// Every start, request and stop happens under vibeAsrServerLock(), held by the caller. Each wait
// on the server is bounded (vibeAsrTimeouts); a server that overruns one is killed, reaped and
// reported as VibeAsrServerExited.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace orrindal {

inline constexpr std::string_view kVibeVaeModelFile = "vibeasr-vae-encoder-i8_s.gguf";
inline constexpr std::string_view kVibeLmModelFile = "vibeasr-lm-i2_s-embed-q6_k.gguf";

// Limits on waiting for the server, in seconds.
struct VibeAsrTimeouts {
  double ready = 180;                 // from start to the ready line (the models load meanwhile)
  double reply_base = 60;             // per request, plus...
  double reply_per_audio_second = 3;  // ...this much per second of audio sent
  double exit = 5;                    // from "EXIT" to the end of the process
};
VibeAsrTimeouts vibeAsrTimeouts();
// Replaces the limits for later waits (tests shorten them).
void setVibeAsrTimeouts(const VibeAsrTimeouts& limits);

// The lock serialising every use of the server.
std::mutex& vibeAsrServerLock();

// Makes sure the server runs for `model_dir` (compared byte for byte): returns at once when it
// already does, else stops a server running for another folder and starts one, waiting for its
// ready line. Errors: the start errors (FileNotFound, AccessDenied), VibeAsrServerExited,
// VibeAsrResponseTooLong, VibeAsrNotReady, VibeAsrMissingStdout.
Result<> startVibeAsrServer(const std::string& model_dir);

// Asks a running server to end ("EXIT"), waits for it (killing it after the exit limit) and
// empties the state. Nothing happens when none runs.
void stopVibeAsrServer();

// Sends `samples` (mono, `sample_rate` Hz) to the running server through a private temporary
// WAV file (removed again on every way out) and returns the reply's lines joined by "\n",
// trimmed. Errors: VibeAsrNotReady, VibeAsrMissingStdin, VibeAsrMissingStdout, AudioTooLarge,
// VibeAsrInferenceFailed, VibeAsrResponseTooLong, VibeAsrServerExited, EmptyTranscript (a reply
// of invisible characters only, isBlankText), BrokenPipe, the file errors. After a failure the
// server is either back in step (an "[ERROR]" reply read to its end) or stopped, so no later reply
// is mixed up with this one.
Result<std::string> transcribeVibeAsr(std::span<const float> samples, std::uint32_t sample_rate);

// The process id of the running server, or -1 (for tests and diagnostics).
pid_t vibeAsrServerPid();

// The text passed to "-t": `configured` (ORRINDAL_VIBEASR_THREADS) as written when it reads as a
// decimal number from 1 to 256 (optional "+", underscores between digits), else `processors`
// limited to 3..8 ("3" below 4).
std::string vibeAsrThreadText(const std::optional<std::string>& configured, unsigned processors);

// The request file's bytes: a 44-byte PCM WAV header (mono, 16 bits, `sample_rate`) and the
// samples limited to -1..1, scaled by 32767 and truncated toward zero (NaN gives 32767).
std::string vibeAsrRequestWav(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace orrindal
