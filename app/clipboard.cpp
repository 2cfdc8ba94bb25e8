// Clipboard text through xclip. The text travels on xclip's standard input and output, never
// in its arguments.
#include "app/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/text.h"

namespace orrindal {

namespace {

// A clipboard owner that does not answer within this time is treated like one holding the
// clipboard open: the operation fails instead of hanging the caller.
constexpr double kClipboardSeconds = 5.0;
// How long a reporting xclip that has just lost the clipboard may take to end.
constexpr double kReapSeconds = 0.5;
// Largest clipboard text taken in one read.
constexpr std::size_t kReadCap = 64u << 20;

// Writes all of `bytes` to a non-blocking pipe, giving up at `deadline`.
bool writeAll(int fd, std::string_view bytes, double deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;  // xclip ended early (EPIPE)
    double left = deadline - monotonicSeconds();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
  }
  return true;
}

// Starts `xclip -selection clipboard -i` (with `extra` arguments; standard error to `err_fd`, or
// the null device when -1) and hands it `text` whole by `deadline`; nothing when either fails.
std::optional<Child> startXclipWriter(std::string_view text, std::vector<std::string> extra,
                                      int err_fd, double deadline) {
  std::vector<std::string> argv{"xclip", "-selection", "clipboard", "-i"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto child = Child::spawn(
      argv,
      Child::Pipes{
          .stdin_pipe = true, .stdout_pipe = false, .stderr_null = true, .stderr_fd = err_fd});
  if (!child) return std::nullopt;
  ::fcntl(child->stdinFd(), F_SETFL, O_NONBLOCK);
  const bool written = writeAll(child->stdinFd(), text, deadline);
  child->closeStdin();
  if (!written) return std::nullopt;  // the child is killed and reaped on the way out
  return std::move(*child);
}

}  // namespace

Result<std::string> clipboardReadText() {
  // UTF8_STRING first; xclip falls back to STRING when the owner offers only that.
  auto run = runCollect({"xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"},
                        {.max_output = kReadCap, .timeout_seconds = kClipboardSeconds});
  if (!run) {
    if (run.error() == Error::StdoutStreamTooLong) return Unexpected(Error::OutOfMemory);
    return Unexpected(Error::ClipboardOpenFailed);
  }
  if (run->exit_code != 0) {
    // xclip exits 1 both without a display and without text; only its message tells them apart.
    if (run->err.find("Can't open display") != std::string::npos)
      return Unexpected(Error::ClipboardOpenFailed);
    return Unexpected(Error::ClipboardEmpty);
  }
  return std::move(run->out);
}

bool clipboardMarkedSecret() {
  static constexpr std::string_view kHint = "x-kde-passwordManagerHint";
  // The offered formats, one atom name a line.
  auto targets = runCollect({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"},
                            {.max_output = kOutputCap, .timeout_seconds = kClipboardSeconds});
  if (!targets || targets->exit_code != 0) return false;
  bool offered = false;
  for (std::string_view rest = targets->out; !rest.empty() && !offered;) {
    auto lf = rest.find('\n');
    offered = trim(rest.substr(0, lf), " \t\r") == kHint;
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  }
  if (!offered) return false;
  auto hint = runCollect({"xclip", "-selection", "clipboard", "-o", "-t", std::string(kHint)},
                         {.max_output = kOutputCap, .timeout_seconds = kClipboardSeconds});
  // An owner that announces the hint and then does not give it is not trusted with the text.
  if (!hint || hint->exit_code != 0) return true;
  return hint->out == "secret";
}

Result<> clipboardWriteText(std::string_view text) {
  // xclip forks a child that owns the selection and serves the text after we exit (dictation and
  // command mode end right after writing). That child inherits xclip's standard output and
  // error, so both must be the null device: a pipe there would stay open, and whoever reads our
  // own output through it would wait until the clipboard changes hands.
  const double deadline = monotonicSeconds() + kClipboardSeconds;
  auto child = startXclipWriter(text, {}, -1, deadline);
  if (!child) return Unexpected(Error::ClipboardOpenFailed);
  double left = deadline - monotonicSeconds();
  auto code = child->wait(left > 0.01 ? left : 0.01);
  if (code != 0) return Unexpected(Error::ClipboardOpenFailed);
  // The parent exits as soon as its serving child has forked off, and it is the child that sends
  // the X server the claim on the clipboard: on a busy machine a paste right after could still
  // take the earlier text. The clipboard is ours once it reads back as the text.
  for (;;) {
    auto back = clipboardReadText();
    if (back && *back == text) return {};
    if (monotonicSeconds() >= deadline) return Unexpected(Error::ClipboardOpenFailed);
    sleepMillis(2);
  }
}

namespace {

// xclip's verbose report says "Waiting for selection request number N" before it waits for the
// N-th fetch: number 1 once it owns the clipboard, N + 1 after N fetches were served.
// Questions for the formats on offer are answered without a new line. The highest N, or 0.
int highestRequestNumber(const std::string& report_path) {
  auto text = readFileCapped(report_path, 1 << 20);
  if (!text) return 0;
  static constexpr std::string_view kMark = "selection request number ";
  int highest = 0;
  for (auto at = text->find(kMark); at != std::string::npos; at = text->find(kMark, at + 1))
    highest = std::max(highest, std::atoi(text->c_str() + at + kMark.size()));
  return highest;
}

}  // namespace

ClipboardOffer::~ClipboardOffer() {
  // A server that has just lost the clipboard ends within moments: reap it. One that still
  // serves keeps serving, on its own.
  const double deadline = monotonicSeconds() + kReapSeconds;
  while (server_.running() && !server_.tryWait() && monotonicSeconds() < deadline) sleepMillis(2);
  if (server_.running()) (void)server_.release();
  // The serving xclip writes on into the removed file; nothing reads it any more.
  if (!report_.empty()) (void)removeFile(report_);
}

int ClipboardOffer::fetches() const { return std::max(0, highestRequestNumber(report_) - 1); }

Result<ClipboardOffer> clipboardOfferText(std::string_view text) {
  auto path = makeTempPath("clipboard-offer", "log");
  if (!path) return Unexpected(path.error());
  UniqueFd report(::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!report.valid()) return Unexpected(errorFromErrno(errno));
  RemoveFileOnExit removeReport(*path);
  // In verbose mode xclip stays in the foreground: it is our child for as long as it serves.
  const double deadline = monotonicSeconds() + kClipboardSeconds;
  auto child = startXclipWriter(text, {"-verbose"}, report.get(), deadline);
  if (!child) return Unexpected(Error::ClipboardOpenFailed);
  // Ready once it waits for the first fetch; it ends early without a display.
  while (highestRequestNumber(*path) < 1) {
    if (child->tryWait() || monotonicSeconds() >= deadline)
      return Unexpected(Error::ClipboardOpenFailed);
    sleepMillis(2);
  }
  removeReport.path.clear();
  return ClipboardOffer(std::move(*child), *path);
}

}  // namespace orrindal
