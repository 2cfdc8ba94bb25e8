// The data loader, the player loader and how the window starts them.
#include "workspace/gui_loaders.h"

#include "platform/log.h"
#include "player/state_file.h"

namespace orrindal {

std::vector<HistoryEntry> loadRecentList(const Config& config) {
  auto entries = loadHistoryEntries(config, kRecentLimit);
  if (!entries) {
    logWarn("history load failed: ", entries.error());
    return {};
  }
  return std::move(*entries);
}

void loadGuiInitialState(GuiInitParams& p) {
  *p.recent = loadRecentList(*p.config);
  if (p.conversations) *p.conversations = loadConversationList();
  // A folder that cannot be listed shows empty; the browser lists again on its own reload.
  (void)listBrowserDir(p.editor->browser);
  p.editor->browser.reload = false;
  loadEditorDraft(*p.editor);
  if (p.before_ready) p.before_ready();
  p.data_ready->store(true, std::memory_order_release);
}

void loadPlayerInitialState(PlayerInitParams& p) {
  if (p.player != nullptr) {
    // The tab still opens with whatever the load left.
    if (auto loaded = loadPlayerState(*p.player); !loaded)
      logWarn("player init failed: ", loaded.error());
  }
  if (p.before_ready) p.before_ready();
  p.player_ready->store(true, std::memory_order_release);
}

std::optional<Thread> startLoader(const ThreadStarter& starter, const std::function<void()>& body,
                                  const char* what) {
  auto thread = starter ? starter(body) : startThread(body);
  if (thread) return std::move(*thread);
  // Whatever the system said, the thread was refused.
  logWarn(what, " thread spawn failed: ", Error::Unexpected, "; running synchronously");
  body();
  return std::nullopt;
}

}  // namespace orrindal
