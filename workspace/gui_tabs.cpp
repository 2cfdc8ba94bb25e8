// The tab dispatch of the frame loop. The Player tab runs only once its loader has finished; until
// then it shows its loading card and takes no input.
#include "workspace/gui_tabs.h"

#include "player/playback.h"
#include "player/player_tab_input.h"
#include "player/player_tab_view.h"
#include "player/player_widgets.h"
#include "workspace/editor.h"
#include "workspace/gui.h"
#include "workspace/recent_tab.h"
#include "workspace/settings_tab.h"
#include "workspace/talk_tab.h"

namespace orrindal {

namespace {

// The tabs report outcomes on the window's status line.
SetStatus statusSink(GuiState& state) {
  return
      [line = &state.status](std::string_view text, Color color) { setStatus(*line, text, color); };
}

RecentTabRef recentOf(GuiState& state) {
  return {state.recent, state.recent_selection, state.recent_scroll};
}

}  // namespace

void tabSelectionChecks(GuiState& state) {
  recentSelectionCheck(recentOf(state));
  talkSelectionCheck(state.talk);
}

void tabInputStep(GuiState& state, Config& config, bool playerReady) {
  // The end of a track is noted whichever tab shows; the Player tab acts on it when shown.
  if (playerReady && state.tab != GuiTab::player) notePlayerEnd(state.player);
  switch (state.tab) {
    case GuiTab::settings: settingsInputStep(state, config); break;
    case GuiTab::editor: editorInputStep(state.editor, statusSink(state)); break;
    case GuiTab::talk:
      talkInputStep(state.talk, state.editor.docs[state.editor.current], statusSink(state));
      break;
    case GuiTab::recent:
      if (recentInputStep(config, recentOf(state), state.editor, statusSink(state))) {
        state.tab = GuiTab::editor;
      }
      break;
    case GuiTab::player:
      if (playerReady) playerTabInputStep(state.player);
      break;
  }
}

void drawCurrentTab(GuiState& state, Config& config, bool playerReady) {
  const Rectangle& panel = state.layout.panel;
  switch (state.tab) {
    case GuiTab::settings: drawSettingsTab(state, config); break;
    case GuiTab::editor:
      drawEditorTab(state.editor, panel, statusSink(state), state.scroll(GuiTab::editor));
      break;
    case GuiTab::talk:
      drawTalkTab(state.talk, panel, statusSink(state), state.scroll(GuiTab::talk));
      break;
    case GuiTab::recent:
      if (drawRecentTab(config, recentOf(state), state.editor, panel, statusSink(state),
                        state.scroll(GuiTab::recent))) {
        state.tab = GuiTab::editor;
      }
      break;
    case GuiTab::player:
      if (playerReady) {
        drawPlayerTab(panel, state.player, state.scroll(GuiTab::player));
      } else {
        drawPanelMessage(panel, "Loading player library", kTextPrimary);
      }
      break;
  }
}

bool playerTabBusy(const GuiState& state) { return playerTabNeedsFrames(state.player); }

void saveDirtyDocumentsAtExit(GuiState& state) { writeBackEditorDocs(state.editor); }

void releaseTabs(GuiState& state) {
  state.editor.browser.entries.clear();
  state.editor.browser.entries.shrink_to_fit();
  state.recent.clear();
  state.recent.shrink_to_fit();
  releaseTalkTab(state.talk);
  deinitPlayerState(state.player);
  ptab::unloadPlayerFont();
}

}  // namespace orrindal
