// The data loader, the player loader and how the window starts them.
#include "workspace/gui_loaders.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "app/data_dir.h"
#include "platform/fs.h"
#include "platform/log.h"

namespace orrindal {

Result<std::string> editorDraftPath() {
  auto data = dataDir();
  if (!data) return Unexpected(data.error());
  return joinDirAndName(*data, "editor-draft.txt");
}

namespace {

Result<std::size_t> readDraft(std::span<char> text) {
  auto path = editorDraftPath();
  if (!path) return Unexpected(path.error());
  auto fd = openForReading(*path);
  if (!fd) return Unexpected(fd.error());
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return Unexpected(errorFromErrno(errno));
  std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(st.st_size), text.size());
  auto bytes = readFdCapped(fd->get(), want);
  if (!bytes) return Unexpected(bytes.error());
  std::memcpy(text.data(), bytes->data(), bytes->size());
  return bytes->size();
}

}  // namespace

std::size_t loadEditorDraft(std::span<char> text) {
  auto n = readDraft(text);
  if (n) return *n;
  if (n.error() != Error::FileNotFound) logWarn("editor draft load failed: ", n.error());
  return 0;
}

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
  // The conversation list and the browser listing belong to the Talk and Editor tabs, which
  // load them here once they are part of the build.
  PendingEditor& ed = *p.editor;
  ed.doc0.assign(PendingEditor::kDocCap, '\0');
  ed.doc0.resize(loadEditorDraft(std::span<char>(ed.doc0.data(), ed.doc0.size())));
  if (p.before_ready) p.before_ready();
  p.data_ready->store(true, std::memory_order_release);
}

void loadPlayerInitialState(PlayerInitParams& p) {
  // The player's state file is read here once the Player tab is part of the build.
  if (p.before_ready) p.before_ready();
  p.player_ready->store(true, std::memory_order_release);
}

std::optional<Thread> startLoader(const ThreadStarter& starter, std::function<void()> body,
                                  const char* what) {
  auto thread = starter ? starter(body) : startThread(body);
  if (thread) return std::move(*thread);
  // Whatever the system said, the thread was refused.
  logWarn(what, " thread spawn failed: ", Error::Unexpected, "; running synchronously");
  body();
  return std::nullopt;
}

}  // namespace orrindal
