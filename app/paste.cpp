// The paste keystroke through xdotool, and local dictation's paste that restores the clipboard.
#include "app/paste.h"

#include "app/clipboard.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/text.h"

namespace orrindal {

namespace {

// The focused application fetches the clipboard only when it handles the keystroke, some time
// after xdotool has returned. Putting the earlier text back sooner would make it paste that
// instead of the transcript, so the restore waits this long.
constexpr int kRestoreDelayMs = 500;

Result<RunOutput> runXdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return runCollect(args, {.max_output = kOutputCap});
}

void fallback(Error e, std::string_view text) {
  logWarn("paste failed: ", e, ", copying to clipboard");
  (void)clipboardWriteText(text);
}

}  // namespace

const std::vector<std::string>& pasteKeystrokeArgs() {
  static const std::vector<std::string> args{"xdotool", "key", "--clearmodifiers", "ctrl+v"};
  return args;
}

Result<> sendPasteKeystroke() {
  sleepMillis(50);
  auto run = runCollect(pasteKeystrokeArgs(), {.max_output = kOutputCap});
  if (!run) return Unexpected(run.error());
  if (run->exit_code != 0) return Unexpected(Error::PasteFailed);
  return {};
}

std::optional<std::string> probeActiveWindow() {
  auto run = runXdotool({"getactivewindow"});
  if (!run || run->exit_code != 0) return std::nullopt;
  if (trim(run->out, " \r\n").empty()) return std::nullopt;
  return std::move(run->out);
}

void pasteWithXdotool(std::string_view text, const std::optional<std::string>& windowId) {
  auto earlier = clipboardReadText();
  if (auto w = clipboardWriteText(text); !w) return fallback(w.error(), text);
  sleepMillis(2);
  if (windowId) {
    std::string_view id = *windowId;
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\n'))
      id.remove_suffix(1);
    // Its outcome is not examined: without a window manager that supports activation it fails,
    // and the keystroke still reaches the focused window.
    (void)runXdotool({"windowactivate", "--sync", std::string(id)});
    sleepMillis(2);
  }
  // Only a run that cannot be started or collected counts as failed, not its exit code.
  if (auto key = runCollect(pasteKeystrokeArgs(), {.max_output = kOutputCap}); !key)
    return fallback(key.error(), text);
  sleepMillis(kRestoreDelayMs);
  if (earlier) (void)clipboardWriteText(*earlier);
}

}  // namespace orrindal
