// The small always-on-top windows and the recording window.
#include "speech/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/assets.h"
#include "platform/log.h"
#include "ui/window_icon.h"

namespace orrindal {
namespace {

constexpr int kRecordingWidth = 420;
constexpr int kRecordingHeight = 130;

// Copies `text` flattened for drawing: tab, line feed and carriage return become a blank,
// other bytes below 32 are dropped, everything else (UTF-8 included) is kept. Stops once
// `cap` characters are out. Returns the count written.
std::size_t flatten(std::string_view text, char* out, std::size_t cap) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && n < cap; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\t' || b == '\n' || b == '\r') {
      out[n++] = ' ';
    } else if (b >= 32) {
      out[n++] = static_cast<char>(b);
    }
  }
  return n;
}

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

OverlayFont& overlayFont() {
  static OverlayFont font;
  return font;
}

bool initOverlayWindow(int width, int height, const char* title) {
  logInfo("overlay init: ", width, "x", height, " transparent=", "false");
  SetConfigFlags(FLAG_WINDOW_UNDECORATED | FLAG_WINDOW_TOPMOST | FLAG_WINDOW_ALWAYS_RUN);
  InitWindow(width, height, title);
  if (!IsWindowReady()) {
    logError("overlay window init failed");
    CloseWindow();
    return false;
  }
  logInfo("overlay window ready");
  setAppWindowIcon();
  SetTargetFPS(30);
  BeginDrawing();
  ClearBackground(kOverlayBackground);
  EndDrawing();
  logInfo("overlay warmup frame ok");
  int monitor = GetCurrentMonitor();
  Vector2 pos = GetMonitorPosition(monitor);
  int x = static_cast<int>(pos.x) + (GetMonitorWidth(monitor) - width) / 2;
  int y = static_cast<int>(pos.y) + (GetMonitorHeight(monitor) - height) / 2;
  SetWindowPosition(x, y);
  SetWindowFocused();
  return true;
}

void loadOverlayFont() {
  OverlayFont& of = overlayFont();
  if (of.loaded) return;
  of.font = gfx::LoadUiFont(32);
  of.loaded = of.font.valid();
}

void closeOverlayWindow() {
  overlayFont() = OverlayFont{};  // the atlas goes while the window is still open
  CloseWindow();
}

void drawOverlayText(const char* text, float x, float y, float size, Color color) {
  const OverlayFont& of = overlayFont();
  if (of.loaded) {
    DrawTextEx(of.font.get(), text, {x, y}, size, 0, color);
  } else {
    DrawText(text, static_cast<int>(x), static_cast<int>(y), static_cast<int>(size), color);
  }
}

float measureOverlayText(const char* text, float size) {
  const OverlayFont& of = overlayFont();
  if (of.loaded) return MeasureTextEx(of.font.get(), text, size, 0).x;
  return static_cast<float>(MeasureText(text, static_cast<int>(size)));
}

void LevelHistory::push(float level) {
  std::move(levels.begin() + 1, levels.end(), levels.begin());
  levels.back() = level;
}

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
    if (limit == 0 || drained->size() < limit) break;
  }
  history.push(level);
}

void drawLevelMeter(const LevelHistory& history, float scale, float centre) {
  for (int i = 0; i < 40; ++i) {
    float v = history.levels[static_cast<std::size_t>(i)];
    float h = std::max(v * scale, 4.0f);
    float g = static_cast<float>(i) / 40.0f;
    Color c{static_cast<unsigned char>(128 * g + 77 * (1 - g)),
            static_cast<unsigned char>(102 * g + 204 * (1 - g)), 255, 255};
    DrawRectangleRec({25 + 9.3f * static_cast<float>(i), centre - h / 2, 7.3f, h}, c);
  }
}

void drawRecordingFrame(const LevelHistory& history, const char* label) {
  BeginDrawing();
  drawRecordingStatic();
  if (label != nullptr) {
    drawOverlayText(label, 400 - measureOverlayText(label, 12), 18, 12, kOverlayDim);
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
  SetWindowFocused();
  return true;
}

RecordingOutcome runRecordingOverlay(MicCapture& capture, std::optional<std::string_view> label) {
  if (WindowShouldClose()) return RecordingOutcome::cancelled;
  // The label is drawn every frame: one terminated copy up front.
  char labelText[256];
  const char* labelPtr = nullptr;
  if (label) {
    std::size_t n = std::min(label->size(), sizeof labelText - 1);
    std::memcpy(labelText, label->data(), n);
    labelText[n] = '\0';
    labelPtr = labelText;
  }
  LevelHistory history;
  for (;;) {
    drainIntoLevels(capture, history);
    if (IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER)) return RecordingOutcome::done;
    if (IsKeyPressed(KEY_ESCAPE)) return RecordingOutcome::cancelled;
    drawRecordingFrame(history, labelPtr);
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
  std::size_t cap = std::min<std::size_t>(static_cast<std::size_t>(charsPerLine) *
                                              static_cast<std::size_t>(maxLines),
                                          511);
  std::size_t n = flatten(text, buf, cap);
  if (n < text.size() && n < 509) {
    std::memcpy(buf + n, "...", 3);
    n += 3;
  }
  std::size_t per = static_cast<std::size_t>(charsPerLine);
  for (int j = 0; j < maxLines; ++j) {
    std::size_t start = static_cast<std::size_t>(j) * per;
    if (start >= n) break;
    std::size_t len = std::min({n - start, per, std::size_t{127}});
    char line[128];
    std::memcpy(line, buf + start, len);
    line[len] = '\0';
    drawOverlayText(line, x, y + static_cast<float>(j) * (fontSize + 4), fontSize, color);
  }
}

void drawOverlayPreview(std::string_view text) {
  Rectangle box{14, 28, 392, 52};
  DrawRectangleRec(box, kOverlayPreviewFill);
  DrawRectangleLinesEx(box, 1, kOverlayDim);
  char buf[256];
  std::size_t n = flatten(text.substr(0, 174), buf, 174);
  if (text.size() > 174) {
    std::memcpy(buf + n, "...", 3);
    n += 3;
  }
  for (int j = 0; j < 3; ++j) {
    std::size_t start = static_cast<std::size_t>(j) * 58;
    if (start >= n) break;
    std::size_t len = std::min<std::size_t>(n - start, 58);
    char line[64];
    std::memcpy(line, buf + start, len);
    line[len] = '\0';
    drawOverlayText(line, 20, 34 + 14.0f * static_cast<float>(j), 12, kOverlayDim);
  }
}

}  // namespace orrindal
