// The 16-bit WAV writer.
#include "platform/wav.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/fs.h"

namespace orrindal {

namespace {

// Builds a mono 16-bit PCM WAV image: putHeader writes the 44-byte header, putSamples the clamped
// samples after it, both through putLe. encodeWavPcm16 fills one string, while writeWavPcm16
// refills one stack block and writes the header only with the first block.
constexpr std::size_t kHeaderBytes = 44;

// Writes the low `bytes` bytes of v, least significant first, and returns the position after them.
char* putLe(char* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *p++ = static_cast<char>((v >> (8 * i)) & 0xFF);
  return p;
}

char* putHeader(char* p, std::size_t count, std::uint32_t rate) {
  const auto dataBytes = static_cast<std::uint32_t>(2 * count);
  p = std::copy_n("RIFF", 4, p);
  // The RIFF size counts everything after its own 8 bytes: 36 more header bytes plus the data.
  p = putLe(p, 36 + dataBytes, 4);
  p = std::copy_n("WAVEfmt ", 8, p);
  p = putLe(p, 16, 4);
  p = putLe(p, 1, 2);  // PCM
  p = putLe(p, 1, 2);  // mono
  p = putLe(p, rate, 4);
  // Byte rate at 2 bytes per mono sample: 16000 Hz gives 32000.
  p = putLe(p, rate * 2, 4);
  p = putLe(p, 2, 2);
  p = putLe(p, 16, 2);
  p = std::copy_n("data", 4, p);
  return putLe(p, dataBytes, 4);
}

char* putSamples(char* p, std::span<const float> samples) {
  for (float s : samples) {
    float v = (std::isnan(s) || s > 1.0f) ? 1.0f : s;
    if (v < -1.0f) v = -1.0f;
    // Truncates toward zero: 0.5 becomes 16383, and -1 becomes -32767.
    auto q = static_cast<std::int16_t>(v * 32767.0f);
    p = putLe(p, static_cast<std::uint16_t>(q), 2);
  }
  return p;
}

}  // namespace

std::string encodeWavPcm16(std::span<const float> samples, std::uint32_t sample_rate) {
  std::string out(kHeaderBytes + 2 * samples.size(), '\0');
  putSamples(putHeader(out.data(), samples.size(), sample_rate), samples);
  return out;
}

Result<> writeWavPcm16(const std::string& path, std::span<const float> samples,
                       std::uint32_t sample_rate) {
  auto f = openForWriting(path);
  if (!f) return Unexpected(f.error());
  // Block by block: an hour of speech is never held a second time as 16-bit bytes.
  constexpr std::size_t kBlockSamples = 32768;
  std::array<char, kHeaderBytes + 2 * kBlockSamples> block;
  char* end = putHeader(block.data(), samples.size(), sample_rate);
  // An empty span still writes the header alone: n is 0 on the first pass, then the loop ends.
  for (std::size_t at = 0;;) {
    const std::size_t n = std::min(kBlockSamples, samples.size() - at);
    end = putSamples(end, samples.subspan(at, n));
    at += n;
    if (auto r = writeAllFd(f->get(), std::string_view(block.data(), end - block.data())); !r)
      return r;
    if (at == samples.size()) break;
    // Later blocks start over at the buffer's start, without the header.
    end = block.data();
  }
  return f->close();
}

}  // namespace orrindal
