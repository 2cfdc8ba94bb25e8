// The paste keystroke through xdotool, and local dictation's paste that restores the clipboard.
#include "app/paste.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/clipboard.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/text.h"

namespace orrindal {

namespace {

// The focused application fetches the clipboard only when it handles the keystroke, some time
// after xdotool has returned, and later still on a busy machine. Putting the earlier text back
// before that would make it paste the earlier text instead of the transcript, so the restore
// waits for the fetch; an application that does not paste on Ctrl+V gets this long.
constexpr double kFetchWaitSeconds = 3.0;
constexpr int kFetchPollMs = 5;
// xdotool ends within milliseconds. One still running after this long (an X server that does not
// answer, a window manager that never activates the window) is killed: no mode and no daemon
// waits on it without end, as none waits on the clipboard's xclip.
constexpr double kXdotoolSeconds = 5.0;

Result<RunOutput> runXdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return runCollect(args, {.max_output = kOutputCap, .timeout_seconds = kXdotoolSeconds});
}

// Ctrl+V to the focused window, at once: the run's error (Timeout when it was killed for not
// finishing), PasteFailed for an exit code other than 0 (no display, a refused key).
Result<> keystrokeNow() {
  auto run = runCollect(pasteKeystrokeArgs(),
                        {.max_output = kOutputCap, .timeout_seconds = kXdotoolSeconds});
  if (!run) return Unexpected(run.error());
  if (run->exit_code != 0) return Unexpected(Error::PasteFailed);
  return {};
}

// Whether a folder of PATH (as posix_spawnp searches it) holds `tool` as a program we may run.
bool onPath(std::string_view tool) {
  const std::string path = getEnv("PATH").value_or("/bin:/usr/bin");
  std::string_view rest = path;
  for (;;) {
    const std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    const std::string file = strCat(dir.empty() ? "." : dir, "/", tool);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

std::string_view keystrokeTool(Error e) {
  switch (e) {
    case Error::FileNotFound: return "xdotool not found";
    case Error::AccessDenied: return "xdotool cannot be run";
    case Error::Timeout: return "xdotool did not finish";
    default: return "xdotool failed";
  }
}

bool noDisplay() { return getEnv("DISPLAY").value_or("").empty(); }

std::string_view clipboardTool(Error e) {
  // The clipboard gives one error for every way xclip fails: the cause is told from what the
  // user would check first.
  if (e != Error::ClipboardOpenFailed) return "xclip's report file";
  if (!onPath("xclip")) return "xclip not found";
  if (noDisplay()) return "no X display";
  return "xclip failed";
}

// Whether the clipboard failed in a way that any further write fails the same: xclip is not
// there, or there is no display to put the text on.
bool clipboardUnreachable(Error e) {
  return e == Error::ClipboardOpenFailed && (!onPath("xclip") || noDisplay());
}

// A failed paste: which step, and its error.
struct StepFailure {
  PasteStep step;
  Error error;
};

std::string failureText(const StepFailure& f) { return pasteFailureText(f.step, f.error); }

// pasteText, telling which step failed.
std::expected<void, StepFailure> pasteSteps(std::string_view text) {
  if (auto w = clipboardWriteText(text); !w)
    return std::unexpected(StepFailure{PasteStep::clipboard, w.error()});
  if (auto k = sendPasteKeystroke(); !k)
    return std::unexpected(StepFailure{PasteStep::keystroke, k.error()});
  return {};
}

// The fallback of a failed paste: the text goes on the clipboard once more, so that the user can
// paste it by hand; the one failure left is that this write fails too. A clipboard that cannot
// be written at all is not tried again, and no line promises the copy: the one line says that
// the text went nowhere.
Result<> copyInstead(const StepFailure& failed, std::string_view text, std::string_view what,
                     std::string_view then) {
  if (failed.step == PasteStep::clipboard && clipboardUnreachable(failed.error)) {
    logError("nothing pasted or copied: ", failureText(failed));
    return Unexpected(failed.error);
  }
  if (!what.empty()) logWarn(what, " failed: ", failureText(failed), ", ", then);
  auto copied = clipboardWriteText(text);
  if (!copied)
    logError("nothing pasted or copied: ", failureText({PasteStep::clipboard, copied.error()}));
  return copied;
}

Result<> fallback(const StepFailure& failed, std::string_view text) {
  return copyInstead(failed, text, "paste", "copying to clipboard");
}

}  // namespace

std::string pasteFailureText(PasteStep step, Error e) {
  return strCat(e, " (", step == PasteStep::keystroke ? keystrokeTool(e) : clipboardTool(e), ")");
}

const std::vector<std::string>& pasteKeystrokeArgs() {
  static const std::vector<std::string> args{"xdotool", "key", "--clearmodifiers", "ctrl+v"};
  return args;
}

Result<> sendPasteKeystroke() {
  sleepMillis(50);
  return keystrokeNow();
}

Result<> pasteText(std::string_view text) {
  auto pasted = pasteSteps(text);
  if (!pasted) return Unexpected(pasted.error().error);
  return {};
}

Result<> pasteOrCopy(std::string_view text, std::string_view what, std::string_view then) {
  auto route = pasteOrCopyRoute(text, what, then);
  if (!route) return Unexpected(route.error());
  return {};
}

Result<PasteRoute> pasteOrCopyRoute(std::string_view text, std::string_view what,
                                    std::string_view then) {
  auto pasted = pasteSteps(text);
  if (pasted) return PasteRoute::pasted;
  if (auto copied = copyInstead(pasted.error(), text, what, then); !copied)
    return Unexpected(copied.error());
  return PasteRoute::copied;
}

std::optional<std::string> probeActiveWindow() {
  auto run = runXdotool({"getactivewindow"});
  if (!run || run->exit_code != 0) return std::nullopt;
  if (trim(run->out, " \r\n").empty()) return std::nullopt;
  return std::move(run->out);
}

Result<> pasteWithXdotool(std::string_view text, const std::optional<std::string>& windowId) {
  auto earlier = clipboardReadText();
  // With earlier text to put back, the transcript goes up with its fetches reported.
  std::optional<ClipboardOffer> offer;
  if (earlier) {
    auto o = clipboardOfferText(text);
    if (!o) return fallback({PasteStep::clipboard, o.error()}, text);
    offer.emplace(std::move(*o));
  } else if (auto w = clipboardWriteText(text); !w) {
    return fallback({PasteStep::clipboard, w.error()}, text);
  }
  sleepMillis(2);
  if (windowId) {
    std::string_view id = *windowId;
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\n'))
      id.remove_suffix(1);
    // Its outcome is not examined: without a window manager that supports activation it fails
    // (or, waiting for an activation that never comes, runs out of time), and the keystroke
    // still reaches the focused window.
    (void)runXdotool({"windowactivate", "--sync", std::string(id)});
    sleepMillis(2);
  }
  // A clipboard manager may have fetched the text already: only fetches after the keystroke count.
  const int fetchedBefore = offer ? offer->fetches() : 0;
  // A keystroke that failed may never have reached the application: the transcript stays on the
  // clipboard for the user to paste, and the earlier text is not put back over it.
  if (auto key = keystrokeNow(); !key) return fallback({PasteStep::keystroke, key.error()}, text);
  if (!offer) return {};
  const double deadline = monotonicSeconds() + kFetchWaitSeconds;
  while (offer->fetches() <= fetchedBefore && monotonicSeconds() < deadline)
    sleepMillis(kFetchPollMs);
  (void)clipboardWriteText(*earlier);
  return {};
}

}  // namespace orrindal
