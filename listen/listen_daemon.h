// The listen daemon ("--listen"): turns trigger files in "~/.cache" and wake words into listen
// actions, run one at a time on its own thread; between requests it records new clipboard text
// in the snippets log and releases an idle speech engine. Global hotkeys are not available on
// this platform and are only reported.
//
// Calling order: runListenDaemon. The loop's parts (ListenDaemon with one pass at a time,
// triggerFilePaths, captureClipboardSnippet) are open for tests and for callers that create
// trigger files (triggerFilePath).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.h"
#include "listen/clipboard_change.h"
#include "listen/listen_action.h"
#include "listen/voice_activation.h"
#include "platform/error.h"

namespace orrindal {

// The six marker paths in action order, which is also the order the loop checks them.
struct TriggerPaths {
  std::array<std::string, kListenActionCount> paths;
};
// Builds the six paths and deletes every marker present at them (failures ignored).
Result<TriggerPaths> triggerFilePaths();

// "info: listening for trigger files: " + the six paths joined by ", ".
void printListeningForTriggers(const TriggerPaths& paths);
// "error: hotkey grab failed: " + error + ", falling back to trigger files".
void printHotkeyGrabFailed(Error e);

// The clipboard watch of the idle passes.
struct ClipboardWatch {
  unsigned clipboard_passes = 0;  // idle passes since the last capture (0 to 7)
  unsigned unload_passes = 0;     // idle passes since the last idle-unload check (0 to 49)
  std::optional<std::string> last_clipboard_text;  // trimmed text last offered to the log
  // Whether the clipboard can have changed; the clipboard program runs only when it may have.
  ClipboardChangeWatch changes;
};
// When the clipboard may have changed, reads it and appends its text, trimmed of invisible
// characters at both ends (trimInvisible: ASCII and Unicode blanks, format characters), as a
// clipboard snippet when 1 to 16,384 bytes remain that differ from the last text offered; a
// failed append warns. Clipboard failures are silent. A clipboard whose owner marks it secret
// (clipboardMarkedSecret) is skipped whole: nothing is appended and no copy is kept.
void captureClipboardSnippet(ClipboardWatch& watch);

// The daemon's state and one pass of its loop.
class ListenDaemon {
 public:
  using Runner = std::function<void(ListenAction, VoiceActivationHandle*)>;
  // `runner` empty: runListenAction with the config.
  ListenDaemon(const Config& config, Runner runner = {});
  ~ListenDaemon();
  ListenDaemon(const ListenDaemon&) = delete;
  ListenDaemon& operator=(const ListenDaemon&) = delete;

  // Start-up: the hotkey report, the trigger paths (twice, deleting markers both times) and the
  // voice-activation thread when enabled. Errors: NoHomeDir.
  Result<> start(CaptureOpener voice_capture = {});
  // One pass: a pending voice trigger, else the first marker present, else the idle jobs and a
  // sleep of `idle_sleep_ms`. Returns the action run, if any.
  std::optional<ListenAction> runPass(int idle_sleep_ms = 100);

  VoiceActivationHandle* voice() { return voice_ ? &*voice_ : nullptr; }
  const ClipboardWatch& watch() const { return watch_; }

 private:
  // What a marker that could not be removed looked like, to skip it until it changes.
  struct StuckMarker {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const StuckMarker&) const = default;
  };
  void run(ListenAction action);

  const Config& config_;
  Runner runner_;
  std::optional<TriggerPaths> first_paths_;
  TriggerPaths paths_;
  std::optional<VoiceActivationHandle> voice_;
  ClipboardWatch watch_;
  std::array<std::optional<StuckMarker>, kListenActionCount> stuck_;
};

// The --listen mode: never returns once started; NoHomeDir when the trigger paths cannot be
// built.
Result<> runListenDaemon(const Config& config);

}  // namespace orrindal
