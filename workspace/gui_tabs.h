// Where the frame loop meets the tabs: one input step and one drawing step per tab, the per-frame
// checks, the Player tab's busy test and the exit work of the tabs. A tab that is not part of this
// build shows the panel card with its loading text and takes no input.
#pragma once

#include "app/config.h"
#include "workspace/gui_state.h"

namespace orrindal {

// The per-frame checks of the Recent and Talk selections.
void tabSelectionChecks(GuiState& state);
// The current tab's keys (the Player tab only once its loader finished: `playerReady`).
void tabInputStep(GuiState& state, Config& config, bool playerReady);
// The current tab's drawing and clicks, inside the frame.
void drawCurrentTab(GuiState& state, Config& config, bool playerReady);
// True when the Player tab needs frames at 30 per second without input.
bool playerTabBusy(const GuiState& state);
// Exit: the editor's changed documents are written back (after the loaders were joined).
void saveDirtyDocumentsAtExit(GuiState& state);
// Exit: releases what the tabs hold.
void releaseTabs(GuiState& state);

}  // namespace orrindal
