// The failure rule of an ended track and the duration probe (see track_end.h).
#include "player/track_end.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>

#include "app/tool_path.h"

namespace orrindal {

namespace {

constexpr std::size_t kProbeOutputCap = 64;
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
