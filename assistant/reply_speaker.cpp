// The reply speaker worker and the conversation window.
#include "assistant/reply_speaker.h"

#include "assistant/tts/speak.h"
#include "gfx/raylib.h"
#include "platform/log.h"
#include "speech/overlay.h"
#include "ui/small_window.h"

namespace orrindal {

namespace {

constexpr int kWindowWidth = 760;
constexpr int kWindowHeight = 360;
constexpr Color kAccent{77, 179, 255, 255};  // the dot and the "Assistant" label
constexpr Color kDivider{58, 58, 74, 255};

void drawConversationFrame(std::string_view user_text, std::string_view assistant_text) {
  BeginDrawing();
  ClearBackground(kOverlayBackground);
  // The panel sits 2 px inside the window on every side (2 + 756 + 2 = 760 wide, 2 + 356 + 2 = 360
  // high), so its 2 px outline stays fully visible.
  const Rectangle panel{2, 2, 756, 356};
  DrawRectangleRec(panel, kOverlayBackground);
  DrawRectangleLinesEx(panel, 2, kOverlayLight);
  DrawCircle(26, 28, 6, kAccent);
  drawOverlayText("You", 40, 20, 15, kOverlayDim);
  drawTextLines(user_text, 24, 44, 72, 3, 16, kOverlayLight);
  DrawLine(24, 124, 736, 124, kDivider);
  drawOverlayText("Assistant", 24, 134, 15, kAccent);
  drawTextLines(assistant_text, 24, 160, 72, 7, 18, kOverlayLight);
  drawOverlayText("Speaking...   [Enter/ESC] dismiss", 24, 334, 13, kOverlayDim);
  EndDrawing();
}

// Runs the window until the speech is done, the user dismisses it or it is asked to close.
void runConversationWindow(std::string_view user_text, std::string_view assistant_text,
                           const std::atomic<std::uint8_t>& done) {
  ui::SmallWindow window(kWindowWidth, kWindowHeight, "Orrindal Conversation");
  // If the window cannot open, this returns at once and the caller's join does the waiting
  // instead.
  if (!window.ready()) return;
  while (!WindowShouldClose()) {
    // The worker stores 1 only after speakText has returned, so the window closes when the speech
    // ends.
    if (done.load() == 1) break;
    if (IsKeyPressed(KEY_ESCAPE) || IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER)) break;
    drawConversationFrame(user_text, assistant_text);
  }
}

}  // namespace

void logTtsFailed(Error error) { logWarn("tts failed: ", error); }

void speakWorkerMain(SpeakJob& job) {
  if (auto spoken = speakText(*job.config, job.text, job.language); !spoken)
    logTtsFailed(spoken.error());
  // This is set after a failure as well as a success, so the window loop never waits on a worker
  // that has finished.
  job.done->store(1);
}

void speakReplyWithWindowUsing(ReplyThreadStarter start_thread, const Config& config,
                               std::string_view user_text, std::string_view assistant_text,
                               std::string_view language) {
  // done and job live in this frame and the worker holds a reference to job, so the worker must be
  // joined before this function returns.
  std::atomic<std::uint8_t> done{0};
  SpeakJob job{&config, assistant_text, language, &done};
  auto worker = start_thread([&job] { speakWorkerMain(job); });
  if (!worker) {
    // No worker: speak here, without a window.
    if (auto spoken = speakText(config, assistant_text, language); !spoken)
      logTtsFailed(spoken.error());
    return;
  }
  runConversationWindow(user_text, assistant_text, done);
  // Joining after the window loop means an early dismissal still waits for the speech to finish.
  worker->join();
}

void speakReplyWithWindow(const Config& config, std::string_view user_text,
                          std::string_view assistant_text, std::string_view language) {
  // The normal path starts the worker with startThread.
  speakReplyWithWindowUsing(startThread, config, user_text, assistant_text, language);
}

}  // namespace orrindal
