// The cloud dictation procedure: capture, recording window, history, transcription, paste.
#include "speech/cloud_dictation.h"

#include <optional>
#include <string_view>

#include "app/clipboard.h"
#include "app/paste.h"
#include "platform/log.h"
#include "speech/audio_history.h"
#include "speech/cloud_transcribe.h"
#include "speech/mic_capture.h"
#include "speech/overlay.h"

namespace orrindal {

Result<> runCloudDictation(const Config& config) {
  if (!config.api_key) {
    logError("no api_key configured. set api_key in config or use --gui");
    return Unexpected(Error::NoApiKey);
  }
  logInfo("opening audio (rate=", config.sample_rate, ")");
  auto capture = openMicCapture(config.sample_rate);
  if (!capture) return Unexpected(capture.error());
  // A failed start has already closed the capture.
  if (auto started = startMicCapture(*capture); !started) return Unexpected(started.error());

  openRecordingOverlay();  // a window that never opened makes the run below cancel at once
  if (runRecordingOverlay(*capture, std::nullopt) == RecordingOutcome::cancelled) {
    logInfo("cancelled");
    closeOverlayWindow();
    closeMicCapture(*capture);
    return {};
  }
  stopMicCapture(*capture);
  const std::vector<float>& samples = capture->samples;
  logInfo("recorded ", samples.size(), " samples, transcribing via cloud...");

  std::optional<SavedAudioEntry> entry =
      saveRecordingToHistory(config, samples, capture->sample_rate, "cloud");
  closeOverlayWindow();

  // The service gets the samples exactly as recorded (no clean-up), also when there are none.
  std::string_view body(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
  auto text = transcribeCloud(config, *config.api_key, body);
  if (!text) {
    logError("cloud transcription failed after retries: ", text.error());
  } else {
    if (entry) {
      if (auto r = saveHistoryTranscript(entry->stem, *text); !r) printTranscriptSaveFailed(r.error());
    }
    logInfo("result: ", singleLine(*text));
    if (auto written = clipboardWriteText(*text); !written) {
      logError("clipboard write failed: ", written.error());
    } else if (auto pasted = sendPasteKeystroke(); !pasted) {
      logWarn("auto-paste failed: ", pasted.error());
    }
  }
  if (entry) finalizeAudioHistory(entry->stem);
  closeMicCapture(*capture);
  return {};
}

}  // namespace orrindal
