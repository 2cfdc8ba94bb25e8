// The tab dispatch of the frame loop. The Settings and Editor tabs are built; the Talk, Recent
// and Player tabs plug in here as they join the build, and until then show their loading card.
#include "workspace/gui_tabs.h"

#include "workspace/editor.h"
#include "workspace/gui.h"
#include "workspace/settings_tab.h"

namespace orrindal {

namespace {

// The tabs report outcomes on the window's status line.
SetStatus statusSink(GuiState& state) {
  return [line = &state.status](std::string_view text, Color color) { setStatus(*line, text, color); };
}

}  // namespace

void tabSelectionChecks(GuiState&) {}

void tabInputStep(GuiState& state, Config& config, bool playerReady) {
  switch (state.tab) {
    case GuiTab::settings: settingsInputStep(state, config); break;
    case GuiTab::editor: editorInputStep(state.editor, statusSink(state)); break;
    case GuiTab::talk:
    case GuiTab::recent: break;
    case GuiTab::player: (void)playerReady; break;
  }
}

void drawCurrentTab(GuiState& state, Config& config, bool playerReady) {
  const Rectangle& panel = state.layout.panel;
  switch (state.tab) {
    case GuiTab::settings: drawSettingsTab(state, config); break;
    case GuiTab::editor: drawEditorTab(state.editor, panel, statusSink(state)); break;
    case GuiTab::talk: drawPanelMessage(panel, "Loading conversations", kTextPrimary); break;
    case GuiTab::recent: drawPanelMessage(panel, "Loading recent captures", kTextPrimary); break;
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
}

}  // namespace orrindal
