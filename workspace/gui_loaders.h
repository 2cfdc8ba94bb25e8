// The workspace window's two loaders: the data loader fills the Recent list, the editor's first
// browser listing and the draft in document 0; the player loader fills the player's state. Each
// runs once on a thread of its own (or on the window thread when the thread cannot start) and
// sets its ready flag, with release ordering, as its last write.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/config.h"
#include "platform/error.h"
#include "platform/thread.h"
#include "workspace/gui_state.h"

namespace orrindal {

// The draft file and its load into document 0 are the Editor's (workspace/editor.h).

// The data loader's start record; every pointer names a part of the window's GuiState.
struct GuiInitParams {
  const Config* config = nullptr;
  std::vector<HistoryEntry>* recent = nullptr;
  EditorState* editor = nullptr;
  std::atomic<bool>* data_ready = nullptr;
  std::function<void()> before_ready;  // tests hold the loader here; empty in the program
  std::vector<ConversationSummary>* conversations = nullptr;
};

// The player loader's start record.
struct PlayerInitParams {
  std::atomic<bool>* player_ready = nullptr;
  std::function<void()> before_ready;
  PlayerState* player = nullptr;  // loaded from the state file when given
};

// The Recent list: the newest 24 history captures; on failure "warning: history load failed: "
// and an empty list.
std::vector<HistoryEntry> loadRecentList(const Config& config);

void loadGuiInitialState(GuiInitParams& params);
void loadPlayerInitialState(PlayerInitParams& params);

// How a loader's thread is started: startThread in the program; tests may refuse.
using ThreadStarter = std::function<Result<Thread>(std::function<void()>)>;
// Starts `body` on a thread; when that fails, logs "warning: <what> thread spawn failed:
// error.Unexpected; running synchronously" and runs it here. The thread to join, if any.
std::optional<Thread> startLoader(const ThreadStarter& starter, const std::function<void()>& body,
                                  const char* what);

}  // namespace orrindal
