// Set-up and close of the small windows and their owning guard (see small_window.h).
#include "ui/small_window.h"

#include "platform/log.h"
#include "ui/font_cache.h"
#include "ui/window_icon.h"

namespace orrindal::ui {

bool openSmallWindow(int width, int height, const char* title) {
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
  ClearBackground(kSmallBackground);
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

void closeSmallWindow() {
  releaseFonts();  // the atlases go while the window is still open
  CloseWindow();
}

SmallWindow::SmallWindow(int width, int height, const char* title)
    : open_(openSmallWindow(width, height, title)) {
  if (open_) loadFont(kSmallText);
}

void SmallWindow::close() {
  if (open_) closeSmallWindow();
  open_ = false;
}

}  // namespace orrindal::ui
