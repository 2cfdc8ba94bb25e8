// Retranscription of history recordings: ffmpeg decoding, the cloud request, the transcript
// file, the `--retranscribe-history` mode and the background recovery worker.
#include "speech/retranscribe.h"

#include "app/cli.h"
#include "app/data_dir.h"
#include "app/tool_path.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/thread.h"
#include "speech/audio_cleanup.h"
#include "speech/audio_history.h"
#include "speech/cloud_transcribe.h"

namespace orrindal {

Result<std::string> decodeAudioToPcm(const std::string& inputPath) {
  // The lookup never fails; a missing ffmpeg shows as a run that cannot start.
  const std::string ffmpeg = resolveToolPath("ORRINDAL_FFMPEG_BIN", "ffmpeg");
  auto raw = makeTempPath("orrindal-retranscribe", "raw");
  if (!raw) return Unexpected(raw.error());
  RemoveFileOnExit cleanup{*raw};
  // The decoded recording is the user's voice: private like every temporary file. ffmpeg keeps
  // the mode of a file it overwrites, so the file is made 0600 before ffmpeg writes into it.
  if (auto made = writeFile(*raw, "", 0600); !made) return Unexpected(made.error());

  auto run = runCollect({ffmpeg, "-y", "-loglevel", "error", "-i", inputPath, "-f", "f32le",
                         "-acodec", "pcm_f32le", "-ac", "1", "-ar", "16000", *raw});
  if (!run || run->terminated || run->exit_code != 0) return Unexpected(Error::FfmpegFailed);

  if (!isRegularFile(*raw)) return Unexpected(Error::FfmpegFailed);
  auto size = fileSize(*raw);
  if (!size) return Unexpected(size.error());
  if (*size == 0) return Unexpected(Error::EmptyAudio);
  return readFileCapped(*raw, static_cast<std::size_t>(*size));
}

Result<RetranscribedText> retranscribeHistory(const Config& config, std::string_view base,
                                              std::string* rejected) {
  if (!config.api_key) return Unexpected(Error::NoApiKey);
  // The name is joined under the history folder: it must not lead out of it.
  if (base.find('/') != std::string_view::npos) return Unexpected(Error::InvalidPath);
  auto folder = historyDirPath(config);
  if (!folder) return Unexpected(folder.error());

  const std::string stem = joinDirAndName(*folder, base);
  std::string audio = joinStemExt(stem, "wav");
  if (!pathExists(audio)) {
    audio = joinStemExt(stem, "opus");
    if (!pathExists(audio)) return Unexpected(Error::NoAudioFile);
  }
  auto pcm = decodeAudioToPcm(audio);
  if (!pcm) return Unexpected(pcm.error());
  logInfo("retranscribing ", singleLine(base), " (", pcm->size(), " bytes)");

  std::string filler;
  auto text = transcribeCloud(config, *config.api_key, *pcm, &filler);
  if (!text) {
    if (text.error() == Error::DegenerateTranscript) {
      printFillerOnly(filler);
      if (rejected) *rejected = std::move(filler);
    } else {
      printRetranscribeFailed(text.error());
    }
    return Unexpected(text.error());
  }
  RetranscribedText result{std::move(*text), std::nullopt};
  if (auto written = saveHistoryTranscript(stem, result.text); !written) {
    printTranscriptSaveFailed(written.error());
    result.save_error = written.error();
  }
  return result;
}

void printRetranscribeFailed(Error e) { logError("retranscribe failed: ", e); }

void printRetranscribeUsage() { printUsage("--retranscribe-history <history_base_name>"); }

Result<> runRetranscribeHistory(const Config& config, const std::vector<std::string>& operands) {
  if (operands.empty()) {
    printRetranscribeUsage();
    return Unexpected(Error::MissingArg);
  }
  auto result = retranscribeHistory(config, operands.front());
  // A recording of filler words has no transcript to print; its warning has been given.
  if (!result && result.error() == Error::DegenerateTranscript) return {};
  if (!result) return Unexpected(result.error());
  logLine(singleLine(result->text));
  return {};
}

bool startBackgroundRecovery(const Config& config) {
  if (config.mode != TranscriptionMode::cloud || !config.api_key) return false;
  // The worker keeps its own settings: the window may change or save its own meanwhile.
  Config settings = defaultConfig();
  settings.api_url = config.api_url;
  settings.api_key = config.api_key;
  settings.audio_history_dir = config.audio_history_dir;
  settings.mode = TranscriptionMode::cloud;
  settings.voice_activation_enabled = false;
  settings.owns_strings = false;
  return startDetachedThread([settings = std::move(settings)] { backgroundRecoveryMain(settings); })
      .has_value();
}

void backgroundRecoveryMain(const Config& settings) {
  auto entries = loadHistoryEntries(settings, kRecoveryEntryLimit);
  if (!entries) {
    logWarn("background recovery: list failed: ", entries.error());
    return;
  }
  std::uint64_t restored = 0;
  for (const HistoryEntry& entry : *entries) {
    if (!entry.has_audio || (entry.transcript && !entry.transcript->empty())) continue;
    auto result = retranscribeHistory(settings, entry.name);
    if (!result) {
      // A recording of filler words has been warned about; it has nothing to restore.
      if (result.error() != Error::DegenerateTranscript)
        logWarn("background recovery: ", singleLine(entry.name), " failed: ", result.error());
      continue;
    }
    // A transcript that could not be written is not restored; the next start tries again.
    if (result->save_error) continue;
    ++restored;
    logInfo("background recovery: restored transcript for ", singleLine(entry.name));
  }
  if (restored > 0) logInfo("background recovery: ", restored, " transcript(s) restored");
}

}  // namespace orrindal
