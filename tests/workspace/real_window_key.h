// A tab of the workspace shown in a real window under Xvfb, with one key typed into it through
// the X server, as a user would: the key is sent once the window has the keyboard focus.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "gfx/gfx_ext.h"
#include "gfx/gfx_test_support.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal::test {

// Opens a 1440x980 window titled `title`, types `key` into it and runs `frame` (one frame of the
// tab: its input step, then its drawing between BeginDrawing and EndDrawing) until `done` holds or
// kStartSeconds have passed (withinTest); closes the window. Whether `done` held.
inline bool pressKeyInRealWindow(const std::string& title, const std::string& key,
                                 const std::function<void()>& frame,
                                 const std::function<bool()>& done) {
  ensureXvfb();
  gfx::useRealPlatform();
  InitWindow(1440, 980, title.c_str());
  if (!IsWindowReady()) return false;
  SetTargetFPS(60);
  std::atomic<bool> stop{false}, focused{false};
  std::thread presser([&] {
    auto win = waitForWindow(title);
    if (!win) return;
    const RunOptions opts = toolRun();
    while (!stop.load() && !focused.load())
      (void)runQuiet({"xdotool", "windowfocus", "--sync", *win}, opts);
    (void)runQuiet({"xdotool", "key", "--window", *win, key}, opts);
  });
  const Deadline deadline(kStartSeconds);
  while (!done() && !deadline.passed()) {
    frame();
    focused = gfx::windowState().focused;
  }
  stop = true;
  presser.join();
  CloseWindow();
  return done();
}

}  // namespace orrindal::test
