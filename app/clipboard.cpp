// Clipboard text through xclip. The text travels on xclip's standard input and output, never
// in its arguments.
#include "app/clipboard.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/process.h"

namespace orrindal {

namespace {

// A clipboard owner that does not answer within this time is treated like one holding the
// clipboard open: the operation fails instead of hanging the caller.
constexpr double kClipboardSeconds = 5.0;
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

Result<> clipboardWriteText(std::string_view text) {
  // xclip forks a child that owns the selection and serves the text after we exit (dictation and
  // command mode end right after writing). That child inherits xclip's standard output and
  // error, so both must be the null device: a pipe there would stay open, and whoever reads our
  // own output through it would wait until the clipboard changes hands.
  auto child = Child::spawn({"xclip", "-selection", "clipboard", "-i"},
                            Child::Pipes{.stdin_pipe = true, .stdout_pipe = false,
                                         .stderr_null = true});
  if (!child) return Unexpected(Error::ClipboardOpenFailed);
  double deadline = monotonicSeconds() + kClipboardSeconds;
  ::fcntl(child->stdinFd(), F_SETFL, O_NONBLOCK);
  bool written = writeAll(child->stdinFd(), text, deadline);
  child->closeStdin();
  // The parent exits once the selection is taken and its serving child has forked off.
  double left = deadline - monotonicSeconds();
  auto code = child->wait(left > 0.01 ? left : 0.01);
  if (!written || code != 0) return Unexpected(Error::ClipboardOpenFailed);
  return {};
}

}  // namespace orrindal
