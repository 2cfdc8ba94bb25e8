// The small always-on-top windows and the recording window.
#include "speech/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/assets.h"
#include "platform/log.h"
#include "ui/font_cache.h"
#include "ui/text_fit.h"

namespace orrindal {
namespace {

constexpr int kRecordingWidth = 420;
constexpr int kRecordingHeight = 130;

// Clears the whole window and draws a frame inset 2 pixels from each edge of the 420×130 window,
// with the title, the red dot and the key hint.
void drawRecordingStatic() {
  ClearBackground(kOverlayBackground);
  Rectangle panel{2, 2, 416, 126};
  DrawRectangleRec(panel, kOverlayBackground);
  DrawRectangleLinesEx(panel, 2, kOverlayLight);
  DrawCircle(24, 22, 6, kOverlayRecordDot);
  drawOverlayText("Recording...", 36, 16, 16, kOverlayLight);
  drawOverlayText("[Enter] Done   [ESC] Cancel", 24, 106, 13, kOverlayDim);
}

}  // namespace

bool initOverlayWindow(int width, int height, const char* title) {
  return ui::openSmallWindow(width, height, title);
}

void loadOverlayFont() { ui::loadFont(kOverlayFont); }

void closeOverlayWindow() { ui::closeSmallWindow(); }

void drawOverlayText(std::string_view text, float x, float y, float size, Color color) {
  ui::drawText(text, x, y, size, color, kOverlayFont);
}

float measureOverlayText(std::string_view text, float size) {
  return ui::measureText(text, size, kOverlayFont);
}

// Shifts every level one place left and puts the newest last, so the rightmost meter bar is the
// latest frame.
void LevelHistory::push(float level) {
  std::move(levels.begin() + 1, levels.end(), levels.begin());
  levels.back() = level;
}

// The peak absolute sample is scaled by 4 and clamped. A peak of 0.1 gives 0.4, and anything from
// 0.25 up fills the bar.
float chunkLevel(std::span<const float> samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return std::min(peak * 4.0f, 1.0f);
}

void drainIntoLevels(MicCapture& capture, LevelHistory& history) {
  // A fifteenth of a second per drain keeps up with a window at 30 frames per second. A loaded
  // machine draws far fewer, so a drain that found a whole fifteenth drains again: the frame
  // catches up instead of letting the backlog outgrow the capture's buffer.
  const std::uint32_t limit = capture.sample_rate / 15;
  float level = 0.0f;
  for (;;) {
    auto drained = drainCapturePackets(capture, limit);
    if (!drained) break;
    level = std::max(level, chunkLevel(*drained));
    // At 16000 Hz the limit is 1066 frames. A drain that returns fewer means the backlog is empty.
    // A zero limit, when the rate is below 15 Hz, drains once. An OutOfMemory drain stops the loop
    // early.
    if (limit == 0 || drained->size() < limit) break;
  }
  // One bar per frame, the loudest of all the drains made in this frame.
  history.push(level);
}

void drawLevelMeter(const LevelHistory& history, float scale, float centre) {
  for (int i = 0; i < 40; ++i) {
    float v = history.levels[static_cast<std::size_t>(i)];
    float h = std::max(v * scale, 4.0f);
    // The colour runs from (77, 204, 255) at the left bar towards (128, 102, 255) at the right.
    float g = static_cast<float>(i) / 40.0f;
    Color c{static_cast<unsigned char>(128 * g + 77 * (1 - g)),
            static_cast<unsigned char>(102 * g + 204 * (1 - g)), 255, 255};
    // Bars are 7.3 pixels wide on a 9.3-pixel pitch, from x 25 to about 395, centred on `centre`
    // and never shorter than 4 pixels.
    DrawRectangleRec({25 + 9.3f * static_cast<float>(i), centre - h / 2, 7.3f, h}, c);
  }
}

void drawRecordingFrame(const LevelHistory& history, std::optional<std::string_view> label) {
  BeginDrawing();
  drawRecordingStatic();
  if (label) {
    // Right-aligns the label so that it ends at x 400.
    drawOverlayText(*label, 400 - measureOverlayText(*label, 12), 18, 12, kOverlayDim);
  }
  drawLevelMeter(history, 52, 65);
  EndDrawing();
}

bool openRecordingOverlay() {
  if (!initOverlayWindow(kRecordingWidth, kRecordingHeight, "Orrindal")) return false;
  loadOverlayFont();
  logInfo("overlay: first frame draw");
  BeginDrawing();
  drawRecordingStatic();
  EndDrawing();
  // Asks for focus so that Enter and Escape reach this window.
  SetWindowFocused();
  return true;
}

RecordingOutcome runRecordingOverlay(MicCapture& capture, std::optional<std::string_view> label) {
  if (WindowShouldClose()) return RecordingOutcome::cancelled;
  LevelHistory history;
  for (;;) {
    // Draining comes before the key test, so the audio up to the frame of the key press is already
    // in `samples`.
    drainIntoLevels(capture, history);
    if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER)) return RecordingOutcome::done;
    if (IsKeyPressed(KEY_ESCAPE)) return RecordingOutcome::cancelled;
    drawRecordingFrame(history, label);
    if (WindowShouldClose()) {
      // Escape is also the window's exit key: a close seen together with Enter is still done.
      bool enter = IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER);
      return enter ? RecordingOutcome::done : RecordingOutcome::cancelled;
    }
  }
}

void drawTextLines(std::string_view text, float x, float y, int charsPerLine, int maxLines,
                   float fontSize, Color color) {
  if (charsPerLine <= 0 || maxLines <= 0) return;
  char buf[512];
  std::size_t cap = std::min<std::size_t>(
      static_cast<std::size_t>(charsPerLine) * static_cast<std::size_t>(maxLines), 511);
  std::size_t n = ui::flattenText(text, buf, cap);
  // The ellipsis is added only if the text was cut and 3 bytes still fit in the 512-byte buffer.
  if (n < text.size() && n < 509) {
    std::memcpy(buf + n, "...", 3);
    n += 3;
  }
  ui::drawByteLines({buf, n}, x, y, static_cast<std::size_t>(charsPerLine), 127, maxLines,
                    fontSize + 4, fontSize, color, kOverlayFont);
}

void drawOverlayPreview(std::string_view text) {
  Rectangle box{14, 28, 392, 52};
  DrawRectangleRec(box, kOverlayPreviewFill);
  DrawRectangleLinesEx(box, 1, kOverlayDim);
  char buf[256];
  // 174 bytes is 3 lines of 58. `buf` is large enough for that plus the three-byte ellipsis.
  std::size_t n = ui::flattenText(ui::cutBytes(text, 174), buf, 174);
  if (text.size() > 174) {
    std::memcpy(buf + n, "...", 3);
    n += 3;
  }
  ui::drawByteLines({buf, n}, 20, 34, 58, 58, 3, 14, 12, kOverlayDim, kOverlayFont);
}

}  // namespace orrindal
