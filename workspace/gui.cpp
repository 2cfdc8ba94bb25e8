// The workspace window: set-up, the frame loop with its frame-rate rule, the tab bar, the status
// bar and the loading screens, the model hand-over, and the exit order.
#include "workspace/gui.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "app/data_dir.h"
#include "gfx/gfx_ext.h"
#include "platform/fs.h"
#include "speech/model_download.h"
#include "ui/layout.h"
#include "ui/widgets.h"
#include "ui/window_icon.h"
#include "workspace/gui_tabs.h"
#include "workspace/settings_tab.h"

namespace orrindal {

const char* tabLabel(GuiTab tab) {
  switch (tab) {
    case GuiTab::settings: return "Settings";
    case GuiTab::editor: return "Editor";
    case GuiTab::talk: return "Talk";
    case GuiTab::recent: return "Recent";
    case GuiTab::player: return "Player";
  }
  return "";
}

void setStatus(StatusLine& status, std::string_view text, StatusKind kind) {
  status.text.assign(text);
  status.seconds = 4.0f;
  status.color = kind == StatusKind::success   ? kSuccess
                 : kind == StatusKind::failure ? kFailure
                                               : kAccent;
}

void setStatus(StatusLine& status, std::string_view text, Color color) {
  status.text.assign(text);
  status.seconds = 4.0f;
  status.color = color;
}

void tickStatus(StatusLine& status, float frameSeconds) {
  if (status.seconds > 0) {
    status.seconds -= std::clamp(frameSeconds, 0.0f, kStatusFrameCap);
    if (status.seconds <= 0) status.text.clear();
  }
}

GuiLayout computeLayout(int width, int height) {
  const bool compact = width < kCompactBelow;
  const int pad = compact ? 14 : 20;
  const auto W = static_cast<float>(width), H = static_cast<float>(height);
  // A window manager may make the window smaller than its minimum, down to 1 x 1: the bar, the
  // panel and the tabs then keep their places with no size below nothing.
  GuiLayout l;
  if (compact) {
    l.tab_bar = {14, 14, ui::atLeast0(W - 28), 56};
    l.panel = {14, 80, ui::atLeast0(W - 28), ui::atLeast0(H - 116)};
  } else {
    l.tab_bar = {20, 20, W - 40, 56};
    l.panel = {20, 90, W - 40, ui::atLeast0(H - 132)};
  }
  const int tw = std::max((width - 2 * pad - 56) / 5, 0);
  for (int i = 0; i < 5; ++i) {
    l.tab_rects[static_cast<std::size_t>(i)] = {static_cast<float>(pad + 8 + i * (tw + 10)),
                                                static_cast<float>(pad + 6), static_cast<float>(tw),
                                                44};
  }
  return l;
}

std::optional<GuiTab> tabAt(const GuiLayout& layout, Vector2 point) {
  for (std::size_t i = 0; i < kTabBarOrder.size(); ++i) {
    if (CheckCollisionPointRec(point, layout.tab_rects[i])) return kTabBarOrder[i];
  }
  return std::nullopt;
}

void drawTabs(const GuiLayout& layout, GuiTab current) {
  drawCard(layout.tab_bar);
  for (std::size_t i = 0; i < kTabBarOrder.size(); ++i) {
    const GuiTab t = kTabBarOrder[i];
    const Rectangle r = layout.tab_rects[i];
    const bool hover = ui::mouseIn(r);
    const bool isCurrent = t == current;
    DrawRectangleRec({r.x + 4, r.y + 4, r.width, r.height}, kCardShadow);
    DrawRectangleRec(r, isCurrent ? kSelectedFill : hover ? kHoverFill : kCardFill);
    DrawRectangleLinesEx(r, 2, isCurrent ? kAccent : kCardBorder);
    drawFittedUiText(tabLabel(t), r.x + 16, r.y + 12, r.width - 24, 19, kTextPrimary);
  }
}

void drawTabBar(const GuiLayout& layout, GuiTab& tab, int& settingsFocus, bool& editing) {
  drawTabs(layout, tab);
  if (!ui::clicked()) return;
  if (const auto chosen = tabAt(layout, ui::clickPoint())) {
    tab = *chosen;
    settingsFocus = -1;
    editing = *chosen == GuiTab::editor;
  }
}

void drawStatusBar(int width, int height, std::string_view text, Color color) {
  const auto y = static_cast<float>(height - 18);
  const auto W = static_cast<float>(width);
  // The status keeps the right end (cut with "..." where it would leave the hint less than
  // 200 pixels); the hint ends 16 pixels before it.
  float hintRight = W - 24;
  if (!text.empty()) {
    const float w = std::min(measureUiText(text, 14), W - 48 - 200);
    const float x = W - w - 24;
    drawFittedUiText(text, x, y, w, 14, color);
    hintRight = x - 16;
  }
  drawFittedUiText(
      "[F1] Editor  [F2] Conversations  [F3] Recent  [F4] Player  [F5] Settings  [Ctrl+S] Save", 24,
      y, hintRight - 24, 13, kTextSecondary);
}

void drawPanelMessage(const Rectangle& panel, const char* text, Color color) {
  drawCard(panel);
  const int w = static_cast<int>(measureUiText(text, 28));
  const int x = static_cast<int>(panel.x + panel.width / 2) - w / 2;
  const int y = static_cast<int>(panel.y + panel.height / 2) - 14;
  drawUiText(text, static_cast<float>(x), static_cast<float>(y), 28, color);
}

std::optional<GuiTab> tabSwitchOf(const GuiLayout& layout, const InputEvent& e) {
  if (e.kind == INPUT_EVENT_MOUSE_PRESS) {
    return e.button == MOUSE_BUTTON_LEFT ? tabAt(layout, e.position) : std::nullopt;
  }
  if (e.kind != INPUT_EVENT_KEY || e.repeat) return std::nullopt;
  switch (e.key) {
    case KEY_F1: return GuiTab::editor;
    case KEY_F2: return GuiTab::talk;
    case KEY_F3: return GuiTab::recent;
    case KEY_F4: return GuiTab::player;
    case KEY_F5: return GuiTab::settings;
    default: return std::nullopt;
  }
}

void switchTab(GuiState& s, GuiTab tab) {
  s.tab = tab;
  s.editing() = tab == GuiTab::editor;
  s.settings_focus = -1;
}

void frameInputStep(GuiState& s, Config& config, bool playerReady) {
  const auto events = GetInputEvents();
  std::size_t at = 0;
  std::optional<GuiTab> to;
  while (at < events.size() && !(to = tabSwitchOf(s.layout, events[at]))) ++at;
  // The tab sees the events up to the switch, the switch itself last: no tab acts on F1 to F5 or
  // on a click's place in the queue.
  if (to) DeferInputEvents(at + 1);
  tabInputStep(s, config, playerReady);
  // A tab that gave the keyboard away itself (E in Recent) held back the rest of its events, the
  // switch among them: the switch then comes in the next frame, after the keys before it.
  if (to && GetInputEvents().size() == at + 1) {
    switchTab(s, *to);
    // A press on the bar is the bar's: the tab it shows does not take it for a click of its own.
    if (events[at].kind == INPUT_EVENT_MOUSE_PRESS) ui::takeClick();
  }
}

void applyFrameRateRule(GuiState& s, bool idle, bool busy) {
  // The kit's rule; the pace lives in the state for the tests and the benchmarks to see.
  FramePace pace{s.target_fps, s.idle_frames};
  PaceFrame(pace, idle, busy ? 30 : 60, 8);
  s.target_fps = pace.fps;
  s.idle_frames = pace.quietFrames;
}

void takeModelHandover(GuiState& s, Config& config) {
  // The mailbox flag is taken by exchange and the path copied under the download lock.
  auto path = takeReadyModelPath();
  if (!path) return;
  s.model_path_handover.assign(*path);
  s.settings[kFieldModelPath].assign(s.model_path_handover.view());
  if (applySettingsAndSave(config, s.settings, s.local_mode, s.voice_activation, s.status)) {
    setStatus(s.status, "Local model ready and saved", StatusKind::success);
  }
}

namespace {

void drawLoadingScreen(GuiState& s) {
  static constexpr const char* kDots[] = {"Loading", "Loading.", "Loading..", "Loading..."};
  BeginDrawing();
  ClearBackground(kWindowBackground);
  bool scratchEditing = false;  // the documents are not loaded yet
  drawTabBar(s.layout, s.tab, s.settings_focus, scratchEditing);
  drawPanelMessage(s.layout.panel, kDots[(s.frame_count / 20) % 4], kTextSecondary);
  drawStatusBar(GetScreenWidth(), GetScreenHeight(), "Loading data...", kTextSecondary);
  EndDrawing();
}

// Points the editor's file browser at the data folder, creating that one folder.
void pointBrowserAtDataFolder(GuiState& s) {
  auto home = homeDir();
  if (!home) return;
  std::string folder = formatDataDir(*home);
  (void)makeDir(folder);
  folder.resize(std::min(folder.size(), kEditorPathMax));
  pointBrowserAt(s.editor.browser, folder);
}

}  // namespace

Result<> runGui(Config& config, const GuiRunOptions& options) {
  // About 100 KiB of fixed buffers now, far more with the editor's documents: on the heap.
  auto owned = std::make_unique<GuiState>();
  GuiState& s = *owned;

  SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_MSAA_4X_HINT);
  InitWindow(1440, 980, "Orrindal");
  if (!IsWindowReady()) return Unexpected(Error::WindowInitFailed);
  SetWindowMinSize(800, 600);
  const int monitor = GetCurrentMonitor();
  const int mw = GetMonitorWidth(monitor), mh = GetMonitorHeight(monitor);
  if (mw > 0 && mh > 0) {
    SetWindowSize(mw, mh);
    SetWindowPosition(0, 0);
  }
  setAppWindowIcon();
  SetTargetFPS(60);
  SetExitKey(KEY_NULL);
  loadUiFont();

  initSettingsForm(s, config);
  s.recent.clear();
  s.recent_selection = 0;
  s.recent_scroll = 0;
  releaseTalkTab(s.talk);
  s.talk = TalkTabState{};
  resetEditorState(s.editor);
  pointBrowserAtDataFolder(s);
  s.data_ready.store(false);
  s.player_ready.store(false);

  // The start records live here until the loaders are joined below.
  GuiInitParams dataParams{&config, &s.recent, &s.editor, &s.data_ready, options.data_loader_hold};
  dataParams.conversations = &s.talk.conversations;
  PlayerInitParams playerParams{&s.player_ready, options.player_loader_hold};
  playerParams.player = &s.player;
  s.data_loader = startLoader(
      options.start_thread, [&] { loadGuiInitialState(dataParams); }, "init");
  s.player_loader = startLoader(
      options.start_thread, [&] { loadPlayerInitialState(playerParams); }, "player init");

  s.tab = GuiTab::editor;
  s.settings_focus = -1;
  s.status = StatusLine{};
  s.target_fps = 60;
  s.idle_frames = 0;
  s.frame_count = 0;

  while (!WindowShouldClose()) {
    tickStatus(s.status, GetFrameTime());
    const bool playerReady = s.player_ready.load(std::memory_order_acquire);
    const bool busy = s.tab == GuiTab::player && playerReady && playerTabBusy(s);
    applyFrameRateRule(s, !FrameHasInput() && s.status.seconds <= 0 && !busy, busy);
    ++s.frame_count;
    const int W = GetScreenWidth(), H = GetScreenHeight();
    s.compact = W < kCompactBelow;
    s.layout = computeLayout(W, H);

    if (!s.data_ready.load(std::memory_order_acquire)) {
      drawLoadingScreen(s);
    } else {
      tabSelectionChecks(s);
      takeModelHandover(s, config);
      frameInputStep(s, config, playerReady);

      BeginDrawing();
      ClearBackground(kWindowBackground);
      drawTabs(s.layout, s.tab);  // a click on it was taken in its place among the events
      drawCurrentTab(s, config, playerReady);
      drawStatusBar(W, H, s.status.view(), s.status.color);
      EndDrawing();
    }
    if (options.after_frame) options.after_frame(s);
  }

  // The loaders are waited for before anything is saved, so a loader still filling document 0
  // when the window closed can neither race the save nor leave it half written.
  if (s.player_loader) s.player_loader->join();
  if (s.data_loader) s.data_loader->join();
  s.player_loader.reset();
  s.data_loader.reset();
  saveDirtyDocumentsAtExit(s);
  releaseTabs(s);
  unloadUiFont();
  CloseWindow();
  return {};
}

}  // namespace orrindal
