// The tab dispatch of the frame loop. The Settings, Editor, Talk and Recent tabs are built; the
// Player tab plugs in here as it joins the build, and until then shows its loading card.
#include "workspace/gui_tabs.h"

#include "workspace/editor.h"
#include "workspace/gui.h"
#include "workspace/recent_tab.h"
#include "workspace/settings_tab.h"
#include "workspace/talk_tab.h"

namespace orrindal {

namespace {

// The tabs report outcomes on the window's status line.
SetStatus statusSink(GuiState& state) {
  return [line = &state.status](std::string_view text, Color color) { setStatus(*line, text, color); };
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
    case GuiTab::player: (void)playerReady; break;
  }
}

void drawCurrentTab(GuiState& state, Config& config, bool playerReady) {
  const Rectangle& panel = state.layout.panel;
  switch (state.tab) {
    case GuiTab::settings: drawSettingsTab(state, config); break;
    case GuiTab::editor: drawEditorTab(state.editor, panel, statusSink(state)); break;
    case GuiTab::talk: drawTalkTab(state.talk, panel, statusSink(state)); break;
    case GuiTab::recent:
      if (drawRecentTab(config, recentOf(state), state.editor, panel, statusSink(state))) {
        state.tab = GuiTab::editor;
      }
      break;
    case GuiTab::player:
      (void)playerReady;
      drawPanelMessage(panel, "Loading player library", kTextPrimary);
      break;
  }
}

bool playerTabBusy(const GuiState&) { return false; }

void saveDirtyDocumentsAtExit(GuiState& state) { writeBackEditorDocs(state.editor); }

void releaseTabs(GuiState& state) {
  state.editor.browser.entries.clear();
  state.editor.browser.entries.shrink_to_fit();
  state.recent.clear();
  state.recent.shrink_to_fit();
  releaseTalkTab(state.talk);
}

}  // namespace orrindal
