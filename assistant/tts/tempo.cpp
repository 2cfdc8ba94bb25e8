// applyTempo and its copy fallback.
#include "assistant/tts/tempo.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "platform/log.h"
#include "platform/process.h"

namespace orrindal {

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies the file's bytes to `to`, creating or replacing it.
Result<> copyFile(const std::string& from, const std::string& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return Unexpected(errorFromErrno(errno));
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (out.fd < 0) return Unexpected(errorFromErrno(errno));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(errorFromErrno(errno));
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.fd, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Unexpected(errorFromErrno(errno));
      }
      done += w;
    }
  }
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return Unexpected(errorFromErrno(errno));
  return {};
}

}  // namespace

std::vector<float> tempoFactors(float speed) {
  std::vector<float> factors;
  float rest = speed;
  while (rest > 2.0f) {
    factors.push_back(2.0f);
    rest /= 2.0f;
  }
  while (rest < 0.5f) {
    factors.push_back(0.5f);
    rest *= 2.0f;
  }
  factors.push_back(rest);
  return factors;
}

std::string tempoFilter(float speed) {
  std::string filter;
  for (float f : tempoFactors(speed)) {
    if (!filter.empty()) filter.push_back(',');
    filter += strCat("atempo=", Fixed{f, 4});
  }
  return filter;
}

Result<> applyTempo(const std::string& input, const std::string& output, float speed) {
  if (std::fabs(speed - 1.0f) < 0.001f || !std::isfinite(speed) || speed <= 0.0f)
    return copyFile(input, output);
  auto run = runCollect({"ffmpeg", "-y", "-loglevel", "error", "-i", input, "-filter:a",
                         tempoFilter(speed), output});
  if (!run || run->exit_code != 0) return copyFile(input, output);
  return {};
}

}  // namespace orrindal
