// The workspace window: set-up, the frame loop with its frame-rate rule, the tab bar, the status
// bar and the loading screens, the model hand-over, and the exit order.
#include "workspace/gui.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/data_dir.h"
#include "platform/fs.h"
#include "speech/model_download.h"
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
  GuiLayout l;
  if (compact) {
    l.tab_bar = {14, 14, W - 28, 56};
    l.panel = {14, 80, W - 28, H - 116};
  } else {
    l.tab_bar = {20, 20, W - 40, 56};
    l.panel = {20, 90, W - 40, H - 132};
  }
  const int tw = (width - 2 * pad - 56) / 5;
  for (int i = 0; i < 5; ++i) {
    l.tab_rects[static_cast<std::size_t>(i)] = {static_cast<float>(pad + 8 + i * (tw + 10)),
                                                static_cast<float>(pad + 6), static_cast<float>(tw),
                                                44};
  }
  return l;
}

void drawTabBar(const GuiLayout& layout, GuiTab& tab, int& settingsFocus, bool& editing) {
  drawCard(layout.tab_bar);
  const bool pressed = IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
  for (std::size_t i = 0; i < kTabBarOrder.size(); ++i) {
    const GuiTab t = kTabBarOrder[i];
    const Rectangle r = layout.tab_rects[i];
    const bool hover = ui::mouseIn(r);
    const bool current = t == tab;
    DrawRectangleRec({r.x + 4, r.y + 4, r.width, r.height}, kCardShadow);
    DrawRectangleRec(r, current ? kSelectedFill : hover ? kHoverFill : kCardFill);
    DrawRectangleLinesEx(r, 2, current ? kAccent : kCardBorder);
    drawFittedUiText(tabLabel(t), r.x + 16, r.y + 12, r.width - 24, 19, kTextPrimary);
    if (hover && pressed) {
      tab = t;
      settingsFocus = -1;
      editing = t == GuiTab::editor;
    }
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

void applyFunctionKeys(GuiState& s) {
  struct Binding {
    int key;
    GuiTab tab;
  };
  static constexpr Binding kKeys[] = {{KEY_F1, GuiTab::editor},
                                      {KEY_F2, GuiTab::talk},
                                      {KEY_F3, GuiTab::recent},
                                      {KEY_F4, GuiTab::player},
                                      {KEY_F5, GuiTab::settings}};
  for (const auto& k : kKeys) {
    if (!IsKeyPressed(k.key)) continue;
    s.tab = k.tab;
    s.editing() = k.tab == GuiTab::editor;
    s.settings_focus = -1;
  }
}

void applyFrameRateRule(GuiState& s, bool idle, bool busy) {
  int target = s.target_fps;
  if (idle) {
    if (s.idle_frames >= 30) target = 8;
    ++s.idle_frames;
  } else {
    s.idle_frames = 0;
    target = busy ? 30 : 60;
  }
  if (target != s.target_fps) {
    SetTargetFPS(target);
    s.target_fps = target;
  }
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

// A key press waiting in this frame's queue, found without taking it from the queue (the tab's
// input step reads the queue after this test).
bool keyPressWaiting() {
  for (int k = KEY_SPACE; k <= KEY_KB_MENU; ++k) {
    if (IsKeyPressed(k)) return true;
  }
  return false;
}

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

void runGui(Config& config, const GuiRunOptions& options) {
  // About 100 KiB of fixed buffers now, far more with the editor's documents: on the heap.
  auto owned = std::make_unique<GuiState>();
  GuiState& s = *owned;

  SetConfigFlags(FLAG_WINDOW_RESIZABLE | FLAG_MSAA_4X_HINT);
  InitWindow(1440, 980, "Orrindal");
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
  if (IsWindowReady()) loadUiFont();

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
  s.prev_mouse = GetMousePosition();

  while (!WindowShouldClose()) {
    tickStatus(s.status, GetFrameTime());
    const Vector2 mouse = GetMousePosition();
    const bool playerReady = s.player_ready.load(std::memory_order_acquire);
    const bool busy = s.tab == GuiTab::player && playerReady && playerTabBusy(s);
    const bool idle = mouse.x == s.prev_mouse.x && mouse.y == s.prev_mouse.y &&
                      !keyPressWaiting() && !IsMouseButtonDown(MOUSE_BUTTON_LEFT) &&
                      !IsMouseButtonDown(MOUSE_BUTTON_RIGHT) && GetMouseWheelMove() == 0.0f &&
                      s.status.seconds <= 0 && !busy;
    applyFrameRateRule(s, idle, busy);
    ++s.frame_count;
    const int W = GetScreenWidth(), H = GetScreenHeight();
    s.compact = W < kCompactBelow;
    s.layout = computeLayout(W, H);

    if (!s.data_ready.load(std::memory_order_acquire)) {
      drawLoadingScreen(s);
    } else {
      tabSelectionChecks(s);
      takeModelHandover(s, config);
      applyFunctionKeys(s);
      tabInputStep(s, config, playerReady);

      BeginDrawing();
      ClearBackground(kWindowBackground);
      drawTabBar(s.layout, s.tab, s.settings_focus, s.editing());
      drawCurrentTab(s, config, playerReady);
      drawStatusBar(W, H, s.status.view(), s.status.color);
      EndDrawing();
    }
    s.prev_mouse = mouse;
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
}

}  // namespace orrindal
