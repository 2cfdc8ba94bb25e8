// Set-up and close of the small windows, their owning guard and the list windows' layout (see
// small_window.h).
#include "ui/small_window.h"

#include <algorithm>

#include "gfx/gfx_ext.h"
#include "platform/log.h"
#include "ui/font_cache.h"
#include "ui/layout.h"
#include "ui/window_icon.h"

namespace orrindal::ui {

namespace {

// Centres the open window on the current monitor, kept inside the monitor's work area.
void placeSmallWindow(int width, int height) {
  const int monitor = GetCurrentMonitor();
  const Vector2 pos = GetMonitorPosition(monitor);
  int x = static_cast<int>(pos.x) + (GetMonitorWidth(monitor) - width) / 2;
  int y = static_cast<int>(pos.y) + (GetMonitorHeight(monitor) - height) / 2;
  // A window larger than the work area would lose its edges off the screen or under a panel: it
  // shrinks to the work area, and the centred place moves inside it.
  const Rectangle area = GetMonitorWorkArea(monitor);
  const int ax = static_cast<int>(area.x), ay = static_cast<int>(area.y);
  const int aw = static_cast<int>(area.width), ah = static_cast<int>(area.height);
  if (aw > 0 && ah > 0) {
    const int w = std::min(width, aw), h = std::min(height, ah);
    if (w != width || h != height) SetWindowSize(w, h);
    x = std::clamp(x, ax, ax + aw - w);
    y = std::clamp(y, ay, ay + ah - h);
  }
  SetWindowPosition(x, y);
}

}  // namespace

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
  placeSmallWindow(width, height);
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

SmallWindowLayout smallWindowLayout(int width, int height, const SmallWindowRows& rows) {
  SmallWindowLayout l{};
  l.width = static_cast<float>(std::max(width, 1));
  l.height = static_cast<float>(std::max(height, 1));
  l.panel = {2, 2, atLeast0(l.width - 4), atLeast0(l.height - 4)};
  // Down to the panel's lower edge.
  l.rows = rowsThatFit(rows.top, l.height - 4, rows.height, rows.step, rows.most);
  return l;
}

}  // namespace orrindal::ui
