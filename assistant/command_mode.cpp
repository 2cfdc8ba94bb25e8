// Command mode: the "/command" request, the command window and the --command procedure.
#include "assistant/command_mode.h"

#include <optional>
#include <span>

#include "app/clipboard.h"
#include "app/command_failed.h"
#include "app/http_client.h"
#include "app/paste.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/text.h"
#include "speech/audio_cleanup.h"
#include "speech/audio_history.h"
#include "speech/cloud_transcribe.h"
#include "speech/recording_session.h"

namespace orrindal {

namespace {

constexpr int kCommandWidth = 420;
constexpr int kCommandHeight = 220;
// Longest piece of a transcript or result written into a log line.
constexpr std::size_t kLoggedTextBytes = 80;

// The parts of the window every frame shares: panel, text preview, dot, label and hint.
void drawCommandStatic(std::string_view selected_text, Color label_colour) {
  ClearBackground(kOverlayBackground);
  Rectangle panel{2, 2, 416, 216};
  DrawRectangleRec(panel, kOverlayBackground);
  DrawRectangleLinesEx(panel, 2, kOverlayLight);
  drawOverlayText("Text:", 16, 12, 13, kOverlayDim);
  drawOverlayPreview(selected_text);
  DrawCircle(24, 104, 6, kOverlayRecordDot);
  drawOverlayText("Voice Command:", 36, 98, 16, label_colour);
  drawOverlayText("[Enter] Done   [ESC] Cancel", 24, 196, 13, kOverlayDim);
}

// At most the first 80 bytes, on one line.
std::string loggedText(std::string_view text) {
  return singleLine(cutBytes(text, kLoggedTextBytes));
}

// The samples as the little-endian float bytes the service takes.
std::string_view sampleBytes(std::span<const float> samples) {
  return {reinterpret_cast<const char*>(samples.data()), samples.size_bytes()};
}

}  // namespace

std::string commandRequestBody(std::string_view transcription, std::string_view selected_text) {
  JsonWriter w(kJsonSettingsForm);
  w.beginObject()
      .key("transcription")
      .string(transcription)
      .key("selected_text")
      .string(selected_text)
      .endObject();
  return w.take();
}

Result<std::string> requestCommand(std::string_view base_url, std::string_view api_key,
                                   std::string_view transcription, std::string_view selected_text) {
  std::string url = strCat(base_url, "/command");
  auto reply = postViaCurl(url, api_key, "application/json",
                           commandRequestBody(transcription, selected_text));
  if (!reply) return Unexpected(reply.error());
  return extractJsonStringField(*reply, "result");
}

bool openCommandOverlay(std::string_view selected_text) {
  if (!initOverlayWindow(kCommandWidth, kCommandHeight, "Orrindal Command")) return false;
  loadOverlayFont();
  BeginDrawing();
  drawCommandStatic(selected_text, kOverlayLight);
  EndDrawing();
  SetWindowFocused();
  return true;
}

RecordingOutcome runCommandOverlay(MicCapture& capture, std::string_view selected_text) {
  LevelHistory history;
  for (;;) {
    if (WindowShouldClose()) return RecordingOutcome::cancelled;
    drainIntoLevels(capture, history);
    if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER)) return RecordingOutcome::done;
    if (IsKeyPressed(KEY_ESCAPE)) return RecordingOutcome::cancelled;
    BeginDrawing();
    drawCommandStatic(selected_text, kOverlayCommandLabel);
    DrawRectangle(16, 88, 388, 1, kOverlayDim);
    drawLevelMeter(history, 40, 148);
    EndDrawing();
  }
}

void printCommandTranscribeFailed(Error e) { logError("command transcribe failed: ", e); }

void printCommandTranscription(std::string_view text) {
  logInfo("command transcription: ", loggedText(text));
}

Result<> runCommandMode(const Config& config) {
  auto selected = clipboardReadText();
  if (!selected) {
    // A clipboard that holds no text is the user's to fill; one that cannot be read names xclip.
    if (selected.error() == Error::ClipboardOpenFailed)
      logError("clipboard read failed: ", pasteFailureText(PasteStep::clipboard, selected.error()));
    else
      logError("clipboard read failed: ", selected.error());
    return Unexpected(Error::ClipboardFailed);
  }
  logInfo("selected text: ", selected->size(), " chars");

  auto session = startRecordingSession(config.sample_rate);
  if (!session) return Unexpected(session.error());

  // Without its window nothing can be recorded; that is a failure, not a cancel by the user.
  if (!session->openWindow([&] { return openCommandOverlay(*selected); }))
    return Unexpected(Error::WindowInitFailed);
  if (runCommandOverlay(session->capture(), *selected) == RecordingOutcome::cancelled) {
    logInfo("cancelled");
    return {};
  }

  session->stop();
  logInfo("recorded ", session->samples().size(), " samples");
  if (session->samples().empty()) return {};

  // Every way out from here keeps the recording and compresses it.
  session->saveToHistory(config, "command");
  std::span<float> cleaned = preprocessAudio(session->samples());
  session->closeWindow();

  if (!config.api_key) {
    logError("no api_key configured");
    return Unexpected(Error::NoApiKey);
  }
  std::string filler;
  auto transcription = transcribeCloud(config, *config.api_key, sampleBytes(cleaned), &filler);
  if (!transcription && transcription.error() == Error::DegenerateTranscript) {
    // Only filler words were heard: no instruction was given, so the clipboard stays as it was.
    printFillerOnly(filler);
    return {};
  }
  if (!transcription) {
    printCommandTranscribeFailed(transcription.error());
    return Unexpected(transcription.error());
  }
  printCommandTranscription(*transcription);

  auto result = requestCommand(config.api_url, *config.api_key, *transcription, *selected);
  if (!result) {
    printCommandFailed(result.error());
    return Unexpected(result.error());
  }
  // The history shows what was pasted, not what was said.
  if (std::string_view stem = session->historyStem(); !stem.empty()) {
    if (auto stored = saveHistoryTranscript(stem, *result); !stored)
      printTranscriptSaveFailed(stored.error());
  }
  logInfo("result: ", loggedText(*result));
  if (auto written = clipboardWriteText(*result); !written) {
    logError("clipboard write failed: ", pasteFailureText(PasteStep::clipboard, written.error()));
    return written;
  }
  return {};
}

}  // namespace orrindal
