// The small always-on-top windows (recording, command, conversation, snippets, history): their
// set-up centred on the current monitor, their look (colours and text style), an owning guard
// that closes the window, with the fonts loaded for it, on every path out of its scope, and the
// layout the list windows share. One window per process at a time, on the thread that opened it.
#pragma once

#include <cstddef>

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

// Where a list window's rows go: the first one's top, each one's height, the step from one top to
// the next, and the most the window shows.
struct SmallWindowRows {
  float top, height, step;
  std::size_t most;
};

// A list window (snippets, history) laid out for the size it has now: the window system may
// shrink it at any time, down to 1 x 1, and it still draws a frame and goes on. Each window adds
// the places of its own parts, the right-hand ones kept at their distance from the right edge.
struct SmallWindowLayout {
  float width, height;  // the window's, at least 1 x 1
  Rectangle panel;      // 2 pixels inside the window's edges, no size below nothing
  std::size_t rows;     // the rows that fit whole above the panel's lower edge, at least 1
};
SmallWindowLayout smallWindowLayout(int width, int height, const SmallWindowRows& rows);

}  // namespace orrindal::ui
