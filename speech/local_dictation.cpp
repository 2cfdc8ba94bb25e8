// Local dictation mode, its transcription worker and "Transcribing..." screen, and the local
// fallback transcription.
#include "speech/local_dictation.h"

#include <cmath>
#include <numbers>

#include "app/paste.h"
#include "gfx/raylib.h"
#include "platform/log.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "speech/audio_cleanup.h"
#include "speech/audio_history.h"
#include "speech/overlay.h"
#include "speech/recording_session.h"

namespace orrindal {

namespace {

constexpr Color kSpinnerDot{77, 179, 255, 255};
constexpr int kSpinnerDots = 12;
// The window label shows at most this many bytes of `audio_device`.
constexpr std::size_t kDeviceLabelCap = 63;

// The configured model when it is usable, else the complete default folder's model.
std::optional<std::string> chooseModel(const Config& config) {
  if (config.model_path && localModelReady(*config.model_path)) return config.model_path;
  auto dir = defaultModelDir();
  if (dir && localModelDirReady(*dir)) return localModelOnnxPath(*dir);
  return std::nullopt;
}

}  // namespace

void transcribeWorkerMain(TranscribeJob& job) {
  auto text = transcribeLocal(*job.engine, job.samples, job.sample_rate);
  if (text)
    *job.outcome = std::move(text->text);
  else
    *job.outcome = Unexpected(text.error());
  job.finished->store(true, std::memory_order_release);
}

void drawTranscribingFrame(float t) {
  ClearBackground(kOverlayBackground);
  Rectangle panel{2, 2, 416, 126};
  DrawRectangleRec(panel, kOverlayBackground);
  DrawRectangleLinesEx(panel, 2, kOverlayLight);
  for (int i = 1; i <= kSpinnerDots; ++i) {
    const float a = t + std::numbers::pi_v<float> * static_cast<float>(i - 1) * 2.0f / kSpinnerDots;
    Color c = kSpinnerDot;
    c.a = static_cast<unsigned char>(static_cast<float>(i) / kSpinnerDots * 255.0f);
    DrawCircle(static_cast<int>(210.0f + 20.0f * std::cos(a)),
               static_cast<int>(55.0f + 20.0f * std::sin(a)), 3.0f, c);
  }
  const char* caption = "Transcribing...";
  drawOverlayText(caption, (420.0f - measureOverlayText(caption, 16)) / 2.0f, 100, 16,
                  kOverlayLight);
}

Result<> runLocalDictation(const Config& config) {
  const std::optional<std::string> modelPath = chooseModel(config);
  if (!modelPath) {
    printNoLocalModel();
    return Unexpected(Error::NoModelPath);
  }
  logInfo("loading model: ", *modelPath);
  auto engine = initLocalAsr(*modelPath, true);
  if (!engine) return Unexpected(engine.error());

  // Kept until the paste, which brings this window back to the front.
  const std::optional<std::string> windowId = probeActiveWindow();

  logInfo("opening audio (rate=", config.sample_rate, ")");
  // Declared after the engine, so released before it.
  auto session = startRecordingSession(config.sample_rate);
  if (!session) return Unexpected(session.error());

  // Without its window nothing can be recorded; that is a failure, not a cancel by the user.
  if (!session->openWindow(openRecordingOverlay)) return Unexpected(Error::WindowInitFailed);
  std::optional<std::string_view> label;
  if (config.audio_device) label = cutBytes(*config.audio_device, kDeviceLabelCap);
  if (runRecordingOverlay(session->capture(), label) == RecordingOutcome::cancelled) {
    logInfo("cancelled");
    return {};
  }

  session->stop();
  logInfo("recorded ", session->samples().size(), " samples");
  session->saveToHistory(config, "local");

  // The raw recording is on disk already: the samples are cleaned in place. The window stays up
  // for the "Transcribing..." screen and closes with the session on every way out but the paste.
  const std::span<float> cleaned = preprocessAudio(session->samples());
  printPreprocessed(cleaned.size());
  if (cleaned.empty()) {
    printSilenceOnly();
    return {};
  }

  std::atomic<bool> finished{false};
  Result<std::string> text = Unexpected(Error::Unexpected);
  TranscribeJob job{&*engine, cleaned, config.sample_rate, &finished, &text};
  auto worker = startThread([&job] { transcribeWorkerMain(job); });
  if (!worker) return Unexpected(Error::Unexpected);

  // The window keeps drawing while the model runs; closing it only ends the animation.
  float t = 0;
  while (!finished.load(std::memory_order_acquire) && !WindowShouldClose()) {
    t += 0.15f;
    BeginDrawing();
    drawTranscribingFrame(t);
    EndDrawing();
  }
  worker->join();

  // A recogniser that made out nothing but blanks or punctuation heard filler, as did one whose
  // text the filter rejects: both end like a silent recording.
  if (!text && text.error() == Error::DegenerateTranscript) {
    printFillerOnly("");
    return {};
  }
  if (!text) {
    logError("transcription failed");
    return Unexpected(text.error());
  }
  if (!isMeaningfulTranscript(*text)) {
    printFillerOnly(*text);
    return {};
  }
  logInfo("result: ", singleLine(*text));
  if (std::string_view stem = session->historyStem(); !stem.empty()) {
    if (auto written = saveHistoryTranscript(stem, *text); !written)
      printTranscriptSaveFailed(written.error());
  }
  session->closeWindow();
  return pasteWithXdotool(*text, windowId);
}

Result<std::string> localInferenceFallback(const Config& config, std::span<const float> samples) {
  if (!config.model_path) {
    logError("no transcription: cloud failed, no local model");
    return Unexpected(Error::NoModelPath);
  }
  if (config.model_path->empty()) {
    logError("no transcription: cloud failed, empty model path");
    return Unexpected(Error::NoModelPath);
  }
  logInfo("local inference fallback");
  auto engine = initLocalAsr(*config.model_path, true);
  if (!engine) {
    logError("local model init failed: ", engine.error());
    return Unexpected(engine.error());
  }
  auto text = transcribeLocal(*engine, samples, config.sample_rate);
  deinitLocalAsr(*engine);
  if (!text && text.error() == Error::DegenerateTranscript) {
    // Blanks or punctuation only: filler, like a text the filter rejects below.
    logWarn("local fallback returned no text");
    return Unexpected(Error::DegenerateTranscript);
  }
  if (!text) {
    logError("local transcribe failed: ", text.error());
    return Unexpected(text.error());
  }
  if (!isMeaningfulTranscript(text->text)) {
    logWarn("local fallback returned degenerate transcript: ", singleLine(text->text));
    return Unexpected(Error::DegenerateTranscript);
  }
  return std::move(text->text);
}

}  // namespace orrindal
