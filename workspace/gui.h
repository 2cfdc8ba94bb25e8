// The workspace window, the program's default mode: one resizable window with the Editor, Talk,
// Recent, Player and Settings tabs, filled by two loaders while a loading screen shows, then one
// frame loop until the window system asks it to close.
//
// runGui is the mode; the rest is the frame loop's parts, each usable on its own (the tests and
// the tabs call them).
#pragma once

#include <functional>
#include <optional>

#include "app/config.h"
#include "gfx/gfx_ext.h"
#include "platform/error.h"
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
// saved. Every failure inside is shown in the status line or logged. Error: WindowInitFailed when
// the window does not open (nothing is loaded or saved then).
Result<> runGui(Config& config, const GuiRunOptions& options = {});

// ---- parts of the frame ----
// The tab of the bar at `point`, if any.
std::optional<GuiTab> tabAt(const GuiLayout& layout, Vector2 point);
// The tab bar as a card with the five tabs, `current` marked and the one under the mouse lit.
void drawTabs(const GuiLayout& layout, GuiTab current);
// drawTabs, and a press on a tab makes it current, clears the settings focus and gives the editor
// the keyboard only for the Editor tab: the bar of the loading screen, where no tab reads input
// yet (once the data is there, frameInputStep takes a press on the bar in its place).
void drawTabBar(const GuiLayout& layout, GuiTab& tab, int& settingsFocus, bool& editing);
// The key hint at the left and `text` right-aligned, both at y = H - 18.
void drawStatusBar(int width, int height, std::string_view text, Color color);
// The panel card with `text` at size 28 centred in it.
void drawPanelMessage(const Rectangle& panel, const char* text, Color color);
// The tab a frame event switches to: F1 Editor, F2 Talk, F3 Recent, F4 Player, F5 Settings (a
// press, not a repeat), or a left-button press on a tab of the bar; none for any other event.
std::optional<GuiTab> tabSwitchOf(const GuiLayout& layout, const InputEvent& event);
// Makes `tab` current: the settings focus goes, and the current document has the keyboard only
// on the Editor tab.
void switchTab(GuiState& state, GuiTab tab);
// The current tab's input with the tab switches in their place among the frame's events: the
// events before the first switch go to the tab that was current, the switch happens, and the
// events after it are held back for the next frame (gfx DeferInputEvents), where the new tab
// reads them up to the next switch. So in a late frame the text typed before F2 still reaches the
// Editor, and the keys after it the Talk tab; the last switch pressed wins.
void frameInputStep(GuiState& state, Config& config, bool playerReady);
// The frame-rate rule: records the frame as idle or not and requests a new target from the
// window library only when it changes.
void applyFrameRateRule(GuiState& state, bool idle, bool busy);
// Takes a finished model download from the mailbox into the Model Path field and saves the
// settings; "Local model ready and saved" when the save worked.
void takeModelHandover(GuiState& state, Config& config);

}  // namespace orrindal
