// Seeded Gaussian noise for the first latent of a synthesis. The sequence is fixed bit for bit
// (xoshiro256++ seeded through SplitMix64, a 256-layer ziggurat for the normal samples), so a
// seed set in ORRINDAL_TTS_SEED reproduces the same speech.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace orrindal {

// Reads a seed: unsigned 64-bit decimal, optional leading "+", "_" allowed between digits (not
// first or last), a leading "-" only for zero. Blanks, tabs, CR and LF around it are cut.
std::optional<std::uint64_t> parseTtsSeed(std::string_view text);

// The seed of ORRINDAL_TTS_SEED when it parses, else the clock in nanoseconds since 1970.
std::uint64_t ttsNoiseSeed();

// A uniform double in (0, 1) built from one 64-bit draw w: the low 52 bits are the fraction
// and the leading zero bits of w pick the exponent; when w has 12 or more leading zeros, the
// leading zeros of further draws (from `more`) are added until one is not zero (at most 1022).
template <typename MoreDraws>
double ttsUniformFromDraw(std::uint64_t w, MoreDraws&& more) {
  int zeros = std::countl_zero(w);
  if (zeros >= 12) {
    zeros = 12;
    for (;;) {
      int extra = std::countl_zero(static_cast<std::uint64_t>(more()));
      zeros += extra;
      if (extra != 64) break;
      if (zeros >= 1022) break;
    }
    if (zeros > 1022) zeros = 1022;
  }
  std::uint64_t bits = (static_cast<std::uint64_t>(1022 - zeros) << 52) | (w & 0xFFFFFFFFFFFFFull);
  double u;
  std::memcpy(&u, &bits, sizeof u);
  return u;
}

class TtsNoise {
 public:
  // State: the first four outputs of SplitMix64 started from `seed`.
  explicit TtsNoise(std::uint64_t seed);
  // One xoshiro256++ output.
  std::uint64_t next();
  double uniform();
  // One sample of the standard normal distribution.
  double normal();

 private:
  std::uint64_t s_[4];
};

}  // namespace orrindal
