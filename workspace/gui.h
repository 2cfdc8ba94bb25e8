// The workspace window, the program's default mode: one resizable window with the Editor, Talk,
// Recent, Player and Settings tabs, filled by two loaders while a loading screen shows, then one
// frame loop until the window system asks it to close.
//
// runGui is the mode; the rest is the frame loop's parts, each usable on its own (the tests and
// the tabs call them).
#pragma once

#include <functional>

#include "app/config.h"
#include "workspace/gui_loaders.h"
#include "workspace/gui_state.h"

namespace orrindal {

// What tests change about a run; the program passes nothing.
struct GuiRunOptions {
  ThreadStarter start_thread;              // empty: startThread
  std::function<void()> data_loader_hold;  // runs in the data loader before its flag is set
  std::function<void()> player_loader_hold;
  std::function<void(const GuiState&)> after_frame;  // after every frame of the loop
};

// Runs the window until it is closed. The Config is read and, by the Settings tab, changed and
// saved. Every failure inside is shown in the status line or logged; nothing is returned.
void runGui(Config& config, const GuiRunOptions& options = {});

// ---- parts of the frame ----
// The tab bar as a card with the five tabs; a press on a tab makes it current, clears the
// settings focus and gives the editor the keyboard only for the Editor tab.
void drawTabBar(const GuiLayout& layout, GuiTab& tab, int& settingsFocus, bool& editing);
// The key hint at the left and `text` right-aligned, both at y = H - 18.
void drawStatusBar(int width, int height, std::string_view text, Color color);
// The panel card with `text` at size 28 centred in it.
void drawPanelMessage(const Rectangle& panel, const char* text, Color color);
// F1..F5 in that order; the last pressed wins.
void applyFunctionKeys(GuiState& state);
// The frame-rate rule: records the frame as idle or not and requests a new target from the
// window library only when it changes.
void applyFrameRateRule(GuiState& state, bool idle, bool busy);
// Takes a finished model download from the mailbox into the Model Path field and saves the
// settings; "Local model ready and saved" when the save worked.
void takeModelHandover(GuiState& state, Config& config);

}  // namespace orrindal
