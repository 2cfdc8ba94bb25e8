// The listen daemon: start-up, trigger files, voice triggers and the idle jobs.
#include "listen/listen_daemon.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/clipboard.h"
#include "app/data_dir.h"
#include "assistant/tts/speak.h"
#include "listen/snippets_log.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "speech/audio_cleanup.h"

namespace orrindal {
namespace {

constexpr unsigned kClipboardEvery = 8;  // idle passes
constexpr unsigned kUnloadEvery = 50;    // idle passes

constexpr ListenAction kActions[kListenActionCount] = {
    ListenAction::transcribe, ListenAction::command, ListenAction::conversation,
    ListenAction::research,   ListenAction::history, ListenAction::snippets};

std::optional<ListenAction> actionOfVoiceTrigger(std::uint8_t t) {
  switch (static_cast<VoiceTrigger>(t)) {
    case VoiceTrigger::transcribe: return ListenAction::transcribe;
    case VoiceTrigger::command: return ListenAction::command;
    case VoiceTrigger::research: return ListenAction::research;
    case VoiceTrigger::none: break;
  }
  return std::nullopt;
}

}  // namespace

Result<TriggerPaths> triggerFilePaths() {
  TriggerPaths out;
  for (ListenAction a : kActions) {
    auto p = triggerFilePath(a);
    if (!p) return Unexpected(p.error());
    out.paths[static_cast<std::size_t>(a)] = std::move(*p);
  }
  for (const auto& p : out.paths) (void)removeFile(p);
  return out;
}

void printListeningForTriggers(const TriggerPaths& paths) {
  std::string line = "listening for trigger files: ";
  for (std::size_t i = 0; i < paths.paths.size(); ++i) {
    if (i > 0) line += ", ";
    line += paths.paths[i];
  }
  logInfo(line);
}

void printHotkeyGrabFailed(Error e) {
  logError("hotkey grab failed: ", e, ", falling back to trigger files");
}

void captureClipboardSnippet(ClipboardWatch& watch) {
  // Running the clipboard program costs far more than the rest of an idle pass; an unchanged
  // owner means unchanged text.
  if (!watch.changes.changedSinceLastCall()) return;
  // What a password manager marks as secret is neither logged nor kept.
  if (clipboardMarkedSecret()) return;
  auto text = clipboardReadText();
  // A new owner between the two questions may hold a secret the check did not see: the next
  // pass asks both again.
  if (watch.changes.changedMeanwhile()) return;
  if (!text || text->empty()) return;
  // Unicode blanks and invisible format characters at the ends are blanks too: a clipboard of
  // nothing else holds no text.
  std::string_view trimmed = trimInvisible(*text);
  if (trimmed.empty() || trimmed.size() > kSnippetMaxText) return;
  if (watch.last_clipboard_text && *watch.last_clipboard_text == trimmed) return;
  if (auto saved = appendSnippet(SnippetKind::clipboard, trimmed); !saved)
    logWarn("snippet clipboard save failed: ", saved.error());
  // Kept whether or not the append worked, so a failing text is not retried every pass.
  try {
    watch.last_clipboard_text = std::string(trimmed);
  } catch (const std::bad_alloc&) {
    watch.last_clipboard_text.reset();
  }
}

ListenDaemon::ListenDaemon(const Config& config, Runner runner)
    : config_(config), runner_(std::move(runner)) {}

ListenDaemon::~ListenDaemon() {
  if (voice_) stopVoiceActivation(*voice_);
}

Result<> ListenDaemon::start(CaptureOpener voice_capture) {
  logInfo("grabbing hotkeys: ", config_.hotkey, ", ", config_.command_hotkey, ", ",
          config_.conversation_hotkey, ", ", config_.research_hotkey, ", ", config_.history_hotkey,
          ", ", config_.snippets_hotkey);
  auto first = triggerFilePaths();
  if (!first) return Unexpected(first.error());
  first_paths_ = std::move(*first);
  printListeningForTriggers(*first_paths_);
  printHotkeyGrabFailed(Error::UnsupportedPlatform);
  if (config_.voice_activation_enabled)
    voice_ = startVoiceActivation(config_, std::move(voice_capture));
  auto second = triggerFilePaths();
  if (!second) {
    if (voice_) stopVoiceActivation(*voice_);
    voice_.reset();
    return Unexpected(second.error());
  }
  paths_ = std::move(*second);
  printListeningForTriggers(paths_);
  return {};
}

void ListenDaemon::run(ListenAction action) {
  if (runner_)
    runner_(action, voice());
  else
    runListenAction(config_, voice(), action);
}

std::optional<ListenAction> ListenDaemon::runPass(int idle_sleep_ms) {
  if (voice_) {
    if (auto a = actionOfVoiceTrigger(voice_->state->pending_trigger.exchange(0))) {
      logInfo("voice trigger: ", listenActionName(*a));
      run(*a);
      return a;
    }
  }
  for (ListenAction a : kActions) {
    const std::string& path = paths_.paths[static_cast<std::size_t>(a)];
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), F_OK) != 0) continue;
    StuckMarker seen{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                     st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
    auto& stuck = stuck_[static_cast<std::size_t>(a)];
    // A marker that could not be removed would ask for its action on every pass; it is served
    // once and then skipped until it changes.
    if (stuck && *stuck == seen) continue;
    stuck.reset();
    if (auto removed = removeFile(path); !removed && removed.error() != Error::FileNotFound) {
      logWarn("trigger file could not be removed, ignored until it changes: ", path, ": ",
              removed.error());
      stuck = seen;
    }
    logInfo("trigger file action: ", listenActionName(a));
    run(a);
    return a;
  }
  if (watch_.clipboard_passes < kClipboardEvery - 1) {
    ++watch_.clipboard_passes;
  } else {
    captureClipboardSnippet(watch_);
    watch_.clipboard_passes = 0;
  }
  if (watch_.unload_passes < kUnloadEvery - 1) {
    ++watch_.unload_passes;
  } else {
    watch_.unload_passes = 0;
    unloadIdleTtsEngine();
  }
  if (idle_sleep_ms > 0) sleepMillis(idle_sleep_ms);
  return std::nullopt;
}

Result<> runListenDaemon(const Config& config) {
  ListenDaemon daemon(config);
  if (auto started = daemon.start(); !started) return started;
  for (;;) daemon.runPass();
}

}  // namespace orrindal
