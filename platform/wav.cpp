// The 16-bit WAV writer.
#include "platform/wav.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/fs.h"

namespace orrindal {

namespace {
char* putLe(char* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *p++ = static_cast<char>((v >> (8 * i)) & 0xFF);
  return p;
}
}  // namespace

std::string encodeWavPcm16(std::span<const float> samples, std::uint32_t sample_rate) {
  const auto dataBytes = static_cast<std::uint32_t>(2 * samples.size());
  const std::uint32_t rate = sample_rate;
  std::string out(44 + 2 * samples.size(), '\0');
  char* p = out.data();
  p = std::copy_n("RIFF", 4, p);
  p = putLe(p, 36 + dataBytes, 4);
  p = std::copy_n("WAVEfmt ", 8, p);
  p = putLe(p, 16, 4);
  p = putLe(p, 1, 2);  // PCM
  p = putLe(p, 1, 2);  // mono
  p = putLe(p, rate, 4);
  p = putLe(p, rate * 2, 4);
  p = putLe(p, 2, 2);
  p = putLe(p, 16, 2);
  p = std::copy_n("data", 4, p);
  p = putLe(p, dataBytes, 4);
  for (float s : samples) {
    float v = (std::isnan(s) || s > 1.0f) ? 1.0f : s;
    if (v < -1.0f) v = -1.0f;
    auto q = static_cast<std::int16_t>(v * 32767.0f);
    p = putLe(p, static_cast<std::uint16_t>(q), 2);
  }
  return out;
}

Result<> writeWavPcm16(const std::string& path, std::span<const float> samples,
                       std::uint32_t sample_rate) {
  std::string bytes;
  try {
    bytes = encodeWavPcm16(samples, sample_rate);
  } catch (const std::bad_alloc&) {
    return Unexpected(Error::OutOfMemory);
  }
  return writeFile(path, bytes);
}

}  // namespace orrindal
