// The failure rule of an ended track, a track's ffplay run with the watch's note of its end,
// ffplay's report and the duration probe (see track_end.h).
#include "player/track_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "app/tool_path.h"
#include "platform/child_watch.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {

constexpr std::size_t kProbeOutputCap = 64;
// How much of ffplay's error output is looked at past the path it names: its first lines, before
// any playback; and the most of its report line that is kept.
constexpr std::size_t kReportCap = 4096;
// The longest UTF-8 sequence less one: what is read beyond a cut to tell where a character ends.
constexpr std::size_t kSequenceTail = 3;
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
  // The path comes first on its line: it does not count against what is looked at.
  const std::size_t cap = path_.size() + kReportCap;
  std::string text;
  char buf[kReportCap];
  while (fd.valid() && text.size() < cap + kSequenceTail) {
    const ssize_t n =
        ::read(fd.get(), buf, std::min(sizeof buf, cap + kSequenceTail - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nothing more has come (EAGAIN), or ffplay's end of it
    text.append(buf, static_cast<std::size_t>(n));
  }
  // What was read beyond the cap only tells where the last whole character ends.
  text.resize(cutBytes(text, cap).size());
  // ffplay names the input as it was given when it cannot open it (an empty one too: the line
  // then begins with ": "), and says so in these words when it could open no stream of it.
  const std::string opened = path_ + ": ";
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.starts_with(opened) || line.starts_with("Failed to open file '"))
      return singleLine(cutBytes(line, kReportCap));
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
      argv, Child::Pipes{.stdin_pipe = false, .stdout_pipe = false, .stderr_fd = writeEnd.get()},
      RunOptions{.ends_with_program = true});
  if (!child) return Unexpected(child.error());
  report.fd_ = std::move(readEnd);
  report.path_ = argv.empty() ? std::string() : argv.back();
  return child;
}

namespace {

// The end the watch wrote to `note`, when it has come; never waits.
std::optional<std::int64_t> readEndNote(const UniqueFd& note) {
  if (!note.valid()) return std::nullopt;
  std::int64_t ns = 0;
  ssize_t n;
  do {
    n = ::read(note.get(), &ns, sizeof ns);
  } while (n < 0 && errno == EINTR);
  // The watch writes its 8 bytes at once (a pipe write that small is never split).
  if (n != static_cast<ssize_t>(sizeof ns)) return std::nullopt;
  return ns;
}

}  // namespace

Result<> TrackRun::start(const std::vector<std::string>& argv) {
  stop();
  const std::int64_t launch = steadyNanos();
  auto child = startFfplay(argv, report_);
  if (!child) return Unexpected(child.error());
  child_ = std::move(*child);
  pid_ = child_.pid();
  // Without a process descriptor or a watch, the end is noted when a frame first sees it.
  if (const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0u))); pidfd.valid())
    if (auto note = noteChildEnd(pidfd.get())) endNote_ = std::move(*note);
  launchNs_ = launch;
  endNs_ = 0;
  active_ = true;
  return {};
}

std::optional<std::int64_t> TrackRun::endedAt() {
  if (!active_) return std::nullopt;
  if (endNs_ == 0) {
    if (auto noted = readEndNote(endNote_)) {
      endNs_ = *noted;
    } else if (child_.running() && child_.tryWait()) {
      // Seen here first: the watch's note, when it has come meanwhile, is the earlier one.
      endNs_ = readEndNote(endNote_).value_or(steadyNanos());
    }
    if (endNs_ != 0) endNote_.reset();
  }
  if (endNs_ != 0 && child_.running()) (void)child_.tryWait();  // reaped once it has ended
  if (endNs_ == 0) return std::nullopt;
  return endNs_;
}

void TrackRun::stop() {
  // SIGKILL and reap: ffplay ends at once and leaves nothing behind.
  child_.kill();
  endNote_.reset();
  report_ = FfplayReport{};
  pid_ = -1;
  launchNs_ = 0;
  endNs_ = 0;
  active_ = false;
}

Result<Child> startDurationProbe(const std::string& path) {
  std::string ffprobe = resolveToolPath("ORRINDAL_FFPROBE_BIN", "ffprobe");
  return Child::spawn({ffprobe, "-v", "quiet", "-show_entries", "format=duration", "-of",
                       "default=noprint_wrappers=1:nokey=1", "--", path},
                      Child::Pipes{false, true, true}, RunOptions{.ends_with_program = true});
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
