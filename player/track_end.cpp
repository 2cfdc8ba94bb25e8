// The failure rule of an ended track, ffplay's report and the duration probe (see track_end.h).
#include "player/track_end.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>

#include "app/tool_path.h"
#include "platform/log.h"

namespace orrindal {

namespace {

constexpr std::size_t kProbeOutputCap = 64;
// How much of ffplay's error output is looked at: its first lines, before any playback.
constexpr std::size_t kReportCap = 4096;
// How far short of a known duration an end may fall and still count as the end.
constexpr double kEndSlackSeconds = 1.0;
constexpr double kEndSlackShare = 0.1;

// A decimal number after trailing blanks are dropped; 0 when it does not parse or is not finite.
double parseProbeOutput(std::string_view text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

}  // namespace

bool trackEndedEarly(double start, double reached, double duration) {
  if (duration > 0) {
    const double slack = std::max(kEndSlackSeconds, kEndSlackShare * duration);
    return reached < duration - slack;
  }
  return reached - start < kMinPlayedSeconds;
}

bool endedPlayFailed(const EndedPlay& ended, double duration) {
  return ended.report.has_value() || trackEndedEarly(ended.start, ended.reached, duration);
}

std::optional<std::string> FfplayReport::takeFailure() {
  const UniqueFd fd = std::move(fd_);
  std::string text;
  char buf[kReportCap];
  while (fd.valid() && text.size() < kReportCap) {
    const ssize_t n = ::read(fd.get(), buf, kReportCap - text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nothing more has come (EAGAIN), or ffplay's end of it
    text.append(buf, static_cast<std::size_t>(n));
  }
  // ffplay names the input as it was given when it cannot open it, and says so in these words
  // when it could open no stream of it.
  const std::string opened = path_ + ": ";
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if ((!path_.empty() && line.starts_with(opened)) || line.starts_with("Failed to open file '"))
      return singleLine(line);
  }
  return std::nullopt;
}

Result<Child> startFfplay(const std::vector<std::string>& argv, FfplayReport& report) {
  report = FfplayReport{};
  int ends[2];
  // Both ends non-blocking: ffplay's writes to a full pipe fail instead of holding it up.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return Unexpected(errorFromErrno(errno));
  UniqueFd readEnd(ends[0]);
  const UniqueFd writeEnd(ends[1]);
  auto child = Child::spawn(
      argv, Child::Pipes{.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = writeEnd.get()});
  if (!child) return Unexpected(child.error());
  report.fd_ = std::move(readEnd);
  report.path_ = argv.empty() ? std::string() : argv.back();
  return child;
}

Result<Child> startDurationProbe(const std::string& path) {
  std::string ffprobe = resolveToolPath("ORRINDAL_FFPROBE_BIN", "ffprobe");
  return Child::spawn({ffprobe, "-v", "quiet", "-show_entries", "format=duration", "-of",
                       "default=noprint_wrappers=1:nokey=1", "--", path},
                      Child::Pipes{false, true, true});
}

std::optional<double> probedDuration(const Child& probe) {
  const int fd = probe.stdoutFd();
  if (fd < 0) return std::nullopt;
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    break;
  }
  char buf[kProbeOutputCap];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (n <= 0) return std::nullopt;
    return parseProbeOutput(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

}  // namespace orrindal
