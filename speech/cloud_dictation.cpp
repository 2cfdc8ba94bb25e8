// The cloud dictation procedure: capture, recording window, history, transcription, paste.
#include "speech/cloud_dictation.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clipboard.h"
#include "app/paste.h"
#include "platform/log.h"
#include "speech/audio_cleanup.h"
#include "speech/audio_history.h"
#include "speech/cloud_transcribe.h"
#include "speech/overlay.h"
#include "speech/recording_session.h"

namespace orrindal {

Result<> runCloudDictation(const Config& config) {
  if (!config.api_key) {
    logError("no api_key configured. set api_key in config or use --gui");
    return Unexpected(Error::NoApiKey);
  }
  logInfo("opening audio (rate=", config.sample_rate, ")");
  auto session = startRecordingSession(config.sample_rate);
  if (!session) return Unexpected(session.error());

  // Without its window nothing can be recorded; that is a failure, not a cancel by the user.
  if (!session->openWindow(openRecordingOverlay)) return Unexpected(Error::WindowInitFailed);
  if (runRecordingOverlay(session->capture(), std::nullopt) == RecordingOutcome::cancelled) {
    logInfo("cancelled");
    return {};
  }
  session->stop();
  const std::vector<float>& samples = session->samples();
  logInfo("recorded ", samples.size(), " samples, transcribing via cloud...");
  session->saveToHistory(config, "cloud");
  session->closeWindow();

  // The service gets the samples exactly as recorded (no clean-up), also when there are none.
  std::string_view body(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
  std::string filler;
  auto text = transcribeCloud(config, *config.api_key, body, &filler);
  if (!text && text.error() == Error::DegenerateTranscript) {
    // The service heard only filler words: nothing was said, as with a silent recording.
    printFillerOnly(filler);
    return {};
  }
  if (!text) {
    logError("cloud transcription failed after retries: ", text.error());
    return Unexpected(text.error());
  }
  if (std::string_view stem = session->historyStem(); !stem.empty()) {
    if (auto r = saveHistoryTranscript(stem, *text); !r) printTranscriptSaveFailed(r.error());
  }
  logInfo("result: ", singleLine(*text));
  if (auto written = clipboardWriteText(*text); !written) {
    logError("clipboard write failed: ", pasteFailureText(PasteStep::clipboard, written.error()));
    return written;
  }
  // The text is on the clipboard: a keystroke that fails leaves it there for the user to paste.
  if (auto pasted = sendPasteKeystroke(); !pasted)
    logWarn("auto-paste failed: ", pasteFailureText(PasteStep::keystroke, pasted.error()));
  return {};
}

}  // namespace orrindal
