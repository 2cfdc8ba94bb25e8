// The workspace window's one state record and the small types around it: the tabs, the status
// line, the per-frame layout. The window (workspace/gui.h) owns one GuiState from its creation to
// its close; the tabs keep their own parts in it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/raylib.h"
#include "platform/thread.h"
#include "player/player_state.h"
#include "speech/audio_history.h"
#include "ui/fixed_text.h"
#include "ui/scroll_region.h"
#include "workspace/editor.h"
#include "workspace/talk_tab.h"
#include "workspace/widgets.h"

namespace orrindal {

// The values are the tabs' numbers; the bar shows them in kTabBarOrder.
enum class GuiTab : std::uint8_t { settings = 0, editor = 1, talk = 2, recent = 3, player = 4 };
inline constexpr std::array<GuiTab, 5> kTabBarOrder{GuiTab::editor, GuiTab::talk, GuiTab::recent,
                                                    GuiTab::player, GuiTab::settings};
const char* tabLabel(GuiTab tab);

enum class StatusKind : std::uint8_t { info, success, failure };

// The window's one status message: shown for 4 seconds in the colour of its kind.
struct StatusLine {
  static constexpr std::size_t kCap = 192;
  ui::FixedText<kCap> text;
  float seconds = 0;
  Color color = kAccent;

  std::string_view view() const { return text.view(); }
};
// Copies at most 192 bytes of `text`, 4.0 seconds, the kind's colour (or the colour given).
void setStatus(StatusLine& status, std::string_view text, StatusKind kind);
void setStatus(StatusLine& status, std::string_view text, Color color);
// The status clock: counts the frame's time down, at most kStatusFrameCap seconds of it, so a
// frame that blocked (a save, a slow file) does not erase the status it has just set.
inline constexpr float kStatusFrameCap = 0.25f;
void tickStatus(StatusLine& status, float frameSeconds);

// The rectangles of one frame, from the window's size.
struct GuiLayout {
  Rectangle tab_bar{};
  Rectangle panel{};                     // the current tab's content area
  std::array<Rectangle, 5> tab_rects{};  // in bar order
};
inline constexpr int kCompactBelow = 1200;
GuiLayout computeLayout(int width, int height);

// ---- the state record ----
inline constexpr std::size_t kSettingsFieldCount = 17;
inline constexpr std::uint64_t kRecentLimit = 24;

struct GuiState {
  GuiTab tab = GuiTab::editor;
  EditorState editor;  // open documents and the file browser (workspace/editor.h)

  // The Settings form (workspace/settings_tab.h): a copy of the Config until it is saved.
  std::array<TextField, kSettingsFieldCount> settings{};
  int settings_focus = -1;  // 0..16 or -1
  bool local_mode = false;
  bool voice_activation = false;

  // Set once by each loader as its last write (release); read with acquire.
  std::atomic<bool> player_ready{false};
  std::atomic<bool> data_ready{false};

  // The Recent tab's items, newest first (filled by the data loader).
  std::vector<HistoryEntry> recent;
  std::uint64_t recent_selection = 0;
  std::uint64_t recent_scroll = 0;

  // The Talk tab: the conversation list (filled by the data loader), its selection and the
  // messages of the shown conversation.
  TalkTabState talk;

  // The Player tab's state (filled by the player loader).
  PlayerState player;

  StatusLine status;
  GuiLayout layout;
  bool compact = false;
  int target_fps = 60;
  std::uint64_t idle_frames = 0;
  std::uint64_t frame_count = 0;
  Vector2 prev_mouse{0, 0};
  ui::FixedText<1024> model_path_handover;
  // Each tab's scroll position where its content is taller than the panel, by tab number.
  std::array<ui::ScrollRegion, 5> scroll_regions{};

  // The loaders' threads to join at exit; empty when a loader ran on the window thread.
  std::optional<Thread> data_loader;
  std::optional<Thread> player_loader;

  ui::ScrollRegion& scroll(GuiTab t) { return scroll_regions[static_cast<std::size_t>(t)]; }

  // The current document's editing flag: the tab bar, the F-keys and the Settings tab set it.
  bool& editing() { return editor.docs[editor.current].editing; }
  bool editing() const { return editor.docs[editor.current].editing; }
};

}  // namespace orrindal
