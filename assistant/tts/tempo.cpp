// applyTempo and its copy fallback.
#include "assistant/tts/tempo.h"

#include <unistd.h>
#include <cerrno>
#include <cmath>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/process.h"

namespace orrindal {

namespace {

// Copies the file's bytes to `to`, creating or replacing it.
Result<> copyFile(const std::string& from, const std::string& to) {
  // Used whenever the tempo is not changed. It reads in 64 KiB chunks, retries reads cut short by
  // a signal, and returns the close's result so a failure there is reported too.
  auto in = openForReading(from);
  if (!in) return Unexpected(in.error());
  auto out = openForWriting(to, 0644);
  if (!out) return Unexpected(out.error());
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(errorFromErrno(errno));
    }
    if (n == 0) break;
    if (auto r = writeAllFd(out->get(), std::string_view(buf, static_cast<std::size_t>(n))); !r)
      return r;
  }
  return out->close();
}

}  // namespace

// Halves or doubles the rest until it lies within 0.5..2, so 5 gives 2, 2 and 1.25. applyTempo
// filters out speeds that are not positive or not finite before calling this.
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
  // The default speed 1.3 becomes the single filter "atempo=1.3000".
  auto run = runCollect(
      {"ffmpeg", "-y", "-loglevel", "error", "-i", input, "-filter:a", tempoFilter(speed), output});
  // Any ffmpeg failure quietly gives an unchanged copy, so the speech still plays, at normal
  // speed.
  if (!run || run->exit_code != 0) return copyFile(input, output);
  return {};
}

}  // namespace orrindal
