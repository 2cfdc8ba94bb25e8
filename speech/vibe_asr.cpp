// The VibeVoice server child, its start/stop, and one request over its line protocol.
#include "speech/vibe_asr.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/text.h"
#include "platform/wav.h"
#include "speech/audio_cleanup.h"

namespace orrindal {

namespace {

// A ready line longer than this fails the start with VibeAsrResponseTooLong.
constexpr std::size_t kReadyLineMax = 255;
// A reply line longer than this drops the server, because the rest of that reply can no longer be
// read in step.
constexpr std::size_t kReplyLineMax = 16'383;
// Checked before the WAV is written; longer input returns AudioTooLarge.
constexpr std::size_t kMaxRequestSamples = 2'147'483'625;  // keeps the RIFF sizes in 32 bits
// The first line a started server must print, compared after trailing CRs are removed.
constexpr std::string_view kReadyLine = "---READY---";
// Closes every reply, including a failed one.
constexpr std::string_view kEndLine = "---END---";

// The single server child: `ready` is true only between a successful start and a stop or drop, and
// `model_dir` lets a start with the same folder reuse the running child.
struct VibeAsrServer {
  Child child;
  std::string model_dir;
  bool ready = false;
};

// Never destroyed: a request may still run on another thread while the process exits. A server
// left running sees its input close when we exit and ends by itself.
VibeAsrServer& server() {
  static auto* s = new VibeAsrServer();
  return *s;
}

// Guards gTimeouts; each use takes a copy, so a change applies from the next wait on.
std::mutex gTimeoutsMutex;
VibeAsrTimeouts gTimeouts;

// Kills and reaps the child and empties the state.
void dropServer() {
  // Unlike stopVibeAsrServer it sends no EXIT, for a child that no longer follows the protocol.
  VibeAsrServer& s = server();
  s.child.kill();
  s.child = Child();
  s.model_dir.clear();
  s.ready = false;
}

// Tried in order: the environment override, a program beside the models, the per-user install,
// then the bare name.
std::string findServerProgram(const std::string& model_dir) {
  if (auto bin = getEnvNonEmpty("ORRINDAL_VIBEASR_BIN")) return *bin;
  std::string beside = model_dir + "/asr_stream_server";
  if (readableFileSize(beside)) return beside;
  if (auto home = getEnv("HOME")) {
    std::string installed = *home + "/.orrindal/vibeasr/bin/asr_stream_server";
    if (readableFileSize(installed)) return installed;
  }
  return "asr_stream_server";
}

void stripTrailingCr(std::string& line) {
  while (!line.empty() && line.back() == '\r') line.pop_back();
}

// The folder of request files: a private folder inside TEMP, else TMPDIR, else /tmp.
Result<std::string> requestFilePath() {
  // Trailing slashes on TEMP are removed, but a lone "/" is kept.
  std::string base;
  if (auto temp = getEnvNonEmpty("TEMP")) {
    base = *temp;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
  } else {
    base = tempBaseDir();
  }
  auto dir = privateTempDirIn(base);
  if (!dir) return Unexpected(dir.error());
  // The nanosecond clock gives each request its own file name.
  return strCat(*dir, "/orrindal-vibeasr-", nowNanos(), ".wav");
}

}  // namespace

VibeAsrTimeouts vibeAsrTimeouts() {
  std::lock_guard lock(gTimeoutsMutex);
  return gTimeouts;
}

void setVibeAsrTimeouts(const VibeAsrTimeouts& limits) {
  std::lock_guard lock(gTimeoutsMutex);
  gTimeouts = limits;
}

// Allocated and never freed, like the server state, so it stays usable while the process exits.
std::mutex& vibeAsrServerLock() {
  static auto* m = new std::mutex();
  return *m;
}

// -1 when no child is running.
pid_t vibeAsrServerPid() {
  const VibeAsrServer& s = server();
  return s.child.running() ? s.child.pid() : -1;
}

std::string vibeAsrThreadText(const std::optional<std::string>& configured, unsigned processors) {
  if (configured && !configured->empty()) {
    std::string_view v = *configured;
    std::string_view digits = v.front() == '+' ? v.substr(1) : v;
    // Accepts an optional '+' and digits with '_' between them, but not at either end. For example
    // "+1_6" reads as 16 and is returned unchanged.
    bool ok = !digits.empty() && digits.front() != '_' && digits.back() != '_';
    unsigned long value = 0;
    for (char c : digits) {
      if (!ok) break;
      if (c == '_') continue;
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + static_cast<unsigned long>(c - '0');
      // Marks the text invalid as soon as the value passes 65535, so long digit strings cannot
      // overflow `value`.
      if (value > 65'535) ok = false;
    }
    if (ok && value >= 1 && value <= 256) return *configured;
  }
  // Falls back to the processor count clamped to 3..8: 2 gives 3, 6 gives 6, 12 gives 8.
  unsigned n = processors < 4 ? 3 : (processors > 8 ? 8 : processors);
  return strCat(n);
}

std::string vibeAsrRequestWav(std::span<const float> samples, std::uint32_t sample_rate) {
  return encodeWavPcm16(samples, sample_rate);
}

Result<> startVibeAsrServer(const std::string& model_dir) {
  VibeAsrServer& s = server();
  if (s.ready && s.model_dir == model_dir) return {};
  // A server started for another model folder is stopped before the new one is spawned.
  if (s.ready) stopVibeAsrServer();

  const std::string program = findServerProgram(model_dir);
  long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  const std::string threads = vibeAsrThreadText(getEnv("ORRINDAL_VIBEASR_THREADS"),
                                                cpus > 0 ? static_cast<unsigned>(cpus) : 1);
  std::vector<std::string> argv{program,
                                "--vae-model",
                                strCat(model_dir, "/", kVibeVaeModelFile),
                                "--lm-model",
                                strCat(model_dir, "/", kVibeLmModelFile),
                                "-t",
                                threads,
                                "--greedy",
                                "--no-token-stream"};
  auto child = Child::spawn(
      argv, Child::Pipes{.stdin_pipe = true, .stdout_pipe = true, .stderr_null = false});
  if (!child) return Unexpected(child.error());
  if (child->stdoutFd() < 0) return Unexpected(Error::VibeAsrMissingStdout);

  auto line = child->readLine(vibeAsrTimeouts().ready, kReadyLineMax);
  Error failure = Error::VibeAsrNotReady;
  bool failed = true;
  if (!line) {
    if (line.error() == Error::StreamTooLong) {
      failure = Error::VibeAsrResponseTooLong;
    } else {
      if (line.error() == Error::Timeout)
        logWarn("VibeVoice server did not get ready in time; stopped it");
      failure = Error::VibeAsrServerExited;
    }
  } else if (line->size() > kReadyLineMax) {
    failure = Error::VibeAsrResponseTooLong;
  } else {
    stripTrailingCr(*line);
    failed = *line != kReadyLine;
  }
  if (failed) {
    child->kill();  // kills and reaps
    return Unexpected(failure);
  }
  // The state changes only after the ready line, so a failed start leaves `ready` false and no
  // child recorded.
  s.child = std::move(*child);
  s.model_dir = model_dir;
  s.ready = true;
  logInfo("VibeVoice ASR ready (CPU, ", threads, " threads)");
  return {};
}

// Asks the server to exit, then closes its input and waits up to the exit limit.
void stopVibeAsrServer() {
  VibeAsrServer& s = server();
  if (!s.ready) return;
  (void)s.child.writeStdin("EXIT\n");
  s.child.closeStdin();
  (void)s.child.wait(vibeAsrTimeouts().exit);  // kills it when the limit passes
  s.child = Child();
  s.model_dir.clear();
  s.ready = false;
}

// The samples go to the server as a WAV file whose path is written on one line. Reply lines up to
// the end line are joined with newlines. An [ERROR] line fails the request but reading continues
// to the end line, so the next request starts in step.
Result<std::string> transcribeVibeAsr(std::span<const float> samples, std::uint32_t sample_rate) {
  VibeAsrServer& s = server();
  if (!s.ready) return Unexpected(Error::VibeAsrNotReady);
  if (s.child.stdinFd() < 0) return Unexpected(Error::VibeAsrMissingStdin);
  if (s.child.stdoutFd() < 0) return Unexpected(Error::VibeAsrMissingStdout);

  auto path = requestFilePath();
  if (!path) return Unexpected(path.error());
  RemoveFileOnExit cleanup{*path};
  // Checked after the path is made, before any file is written.
  if (samples.size() > kMaxRequestSamples) return Unexpected(Error::AudioTooLarge);
  // The request holds the user's speech: readable by us alone.
  if (auto w = writeFile(*path, vibeAsrRequestWav(samples, sample_rate), 0600); !w)
    return Unexpected(w.error());

  if (auto w = s.child.writeStdin(strCat(*path, "\n")); !w) {
    dropServer();  // it no longer reads its input
    return Unexpected(w.error());
  }

  const VibeAsrTimeouts limits = vibeAsrTimeouts();
  // A rate of 0 counts as 16 kHz. For example, a base of 30 s and 2 s per audio second give 50 s
  // for 10 s of audio.
  const double audioSeconds =
      static_cast<double>(samples.size()) / (sample_rate > 0 ? sample_rate : 16'000);
  const double deadline =
      monotonicSeconds() + limits.reply_base + limits.reply_per_audio_second * audioSeconds;
  std::string transcript;
  std::optional<Error> failure;
  for (;;) {
    const double left = deadline - monotonicSeconds();
    // A deadline already passed counts as a timeout and takes the same drop path as a failed read.
    Result<std::string> line = Unexpected(Error::Timeout);
    if (left > 0) line = s.child.readLine(left, kReplyLineMax);
    if (!line || line->size() > kReplyLineMax) {
      // The reply cannot be read to its end: the server is out of step or gone.
      Error e = Error::VibeAsrServerExited;
      if (line && line->size() > kReplyLineMax) e = Error::VibeAsrResponseTooLong;
      if (!line && line.error() == Error::StreamTooLong) e = Error::VibeAsrResponseTooLong;
      if (!line && line.error() == Error::Timeout)
        logWarn("VibeVoice server gave no reply in time; stopped it");
      dropServer();
      // An [ERROR] already seen is reported ahead of the read failure.
      return Unexpected(failure.value_or(e));
    }
    stripTrailingCr(*line);
    // Blank lines are skipped and never add an empty line to the transcript.
    if (line->empty()) continue;
    if (*line == kEndLine) break;
    if (failure) continue;  // skip to the end of a failed reply
    if (startsWith(*line, "[ERROR]")) {
      failure = Error::VibeAsrInferenceFailed;
      continue;
    }
    if (!transcript.empty()) transcript.push_back('\n');
    transcript += *line;
  }
  if (failure) return Unexpected(*failure);
  std::string_view text = trim(transcript, " \t\r\n");
  // Trimmed text with nothing visible returns EmptyTranscript.
  if (isBlankText(text)) return Unexpected(Error::EmptyTranscript);
  return std::string(text);
}

}  // namespace orrindal
