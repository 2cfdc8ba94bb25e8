// The small always-on-top windows (recording, command, conversation, snippets, history): their
// set-up centred on the current monitor, their look (colours and text style), and an owning guard
// that closes the window, with the fonts loaded for it, on every path out of its scope. One
// window per process at a time, on the thread that opened it.
#pragma once

#include "gfx/raylib.h"
#include "ui/text.h"

namespace orrindal::ui {

// The small windows' look (all opaque).
inline constexpr Color kSmallBackground{26, 26, 38, 255};  // clear and panel fill
inline constexpr Color kSmallLight{240, 240, 240, 255};    // panel outline, titles
inline constexpr Color kSmallDim{160, 160, 170, 255};      // hints, labels, preview text
// Their text: the carried font at 32 pixels with no extra spacing.
inline constexpr TextStyle kSmallText{32, 0.0f};

// Opens an undecorated, topmost, always-running window of the given size and title, sets the
// icon and 30 frames per second, draws a warm-up frame, centres it on the current monitor inside
// the monitor's work area (shrunk to the work area when larger) and focuses it. False (after
// "error: overlay window init failed") when it did not become ready.
bool openSmallWindow(int width, int height, const char* title);
// Releases the fonts loaded for the window and closes it.
void closeSmallWindow();

// Owns the open small window: opens it (and loads its font) when constructed, closes it when it
// goes unless released earlier by close(). Check ready() after construction.
class SmallWindow {
 public:
  SmallWindow(int width, int height, const char* title);
  SmallWindow(const SmallWindow&) = delete;
  SmallWindow& operator=(const SmallWindow&) = delete;
  ~SmallWindow() { close(); }

  bool ready() const { return open_; }
  // Closes the window now (a paste must reach the window that had the focus before this one).
  void close();

 private:
  bool open_ = false;
};

}  // namespace orrindal::ui
