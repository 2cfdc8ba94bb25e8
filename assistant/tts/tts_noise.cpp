// xoshiro256++, SplitMix64 seeding and the ziggurat normal sampler behind TtsNoise.
#include "assistant/tts/tts_noise.h"

#include <array>
#include <cmath>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/text.h"

namespace orrindal {

namespace {

// Layer tables of the 256-layer ziggurat for f(x) = exp(-x^2 / 2): r is the start of the
// tail, v the area of each layer. x[0] is the base layer's virtual width, x[256] is 0.
constexpr double kZigR = 3.6541528853610088;
// The tail test below accepts when -2·ln(U2) ≥ a², with a = ln(U1)/kZigR.
constexpr double kZigV = 0.00492867323399;

// The unnormalised Gaussian, with f(0) = 1; the tables and the wedge test both use this scale.
double density(double x) { return std::exp(-x * x / 2.0); }

struct ZigTables {
  std::array<double, 257> x;
  std::array<double, 257> f;
};

// Built once, on the first call, as a function-local static. Each layer i has width x[i] and
// covers the heights f[i] to f[i+1]. x decreases as i grows, so f increases.
const ZigTables& zigTables() {
  static const ZigTables tables = [] {
    ZigTables t{};
    t.x[0] = kZigV / density(kZigR);
    t.x[1] = kZigR;
    for (int i = 2; i < 256; ++i)
      t.x[i] = std::sqrt(-2.0 * std::log(kZigV / t.x[i - 1] + density(t.x[i - 1])));
    t.x[256] = 0;
    for (int i = 0; i < 257; ++i) t.f[i] = density(t.x[i]);
    return t;
  }();
  return tables;
}

// k must be 1 to 63: a shift by 64 is undefined. Only 23 and 45 are used.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

std::optional<std::uint64_t> parseTtsSeed(std::string_view text) {
  std::string_view s = trim(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // This runs after the sign is cut, so "+_1" and "-" are both rejected. Underscores inside,
  // "1__2" included, are skipped.
  if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // value·10 + digit fits exactly when value ≤ (UINT64_MAX − digit)/10. So
    // "18446744073709551615" parses, and one more in the last digit fails.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // "-0" and "-_0" give 0. Any other negative is rejected.
  if (negative && value != 0) return std::nullopt;
  return value;
}

std::uint64_t ttsNoiseSeed() {
  if (auto v = getEnv("ORRINDAL_TTS_SEED")) {
    if (auto seed = parseTtsSeed(*v)) return *seed;
  }
  // Reached when the variable is unset or does not parse.
  return static_cast<std::uint64_t>(nowNanos());
}

TtsNoise::TtsNoise(std::uint64_t seed) {
  std::uint64_t sm = seed;
  for (auto& word : s_) {
    // One SplitMix64 step per state word, so each of the four words gets a different mix of the
    // seed.
    sm += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = sm;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    word = z ^ (z >> 31);
  }
}

std::uint64_t TtsNoise::next() {
  // The output is taken from the state before the update that follows.
  std::uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
  std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

double TtsNoise::uniform() {
  return ttsUniformFromDraw(next(), [this] { return next(); });
}

double TtsNoise::normal() {
  const ZigTables& t = zigTables();
  for (;;) {
    std::uint64_t w = next();
    // The low 8 bits pick the layer and the top 52 bits give the fraction, so the two never
    // overlap. The sign comes from u.
    std::size_t i = w & 0xFF;
    // The bits of a double in [2, 4), shifted down to [-1, 1).
    std::uint64_t bits = (std::uint64_t{0x400} << 52) | (w >> 12);
    double u;
    std::memcpy(&u, &bits, sizeof u);
    u -= 3.0;
    double x = u * t.x[i];
    // Below x[i+1], f(x) is above every height of layer i, so the point lies under the curve.
    if (std::fabs(x) < t.x[i + 1]) return x;
    // Only the base layer reaches past kZigR, so only it needs the tail.
    if (i == 0) {
      double a, b;
      do {
        a = std::log(uniform()) / kZigR;
        b = std::log(uniform());
      } while (-2.0 * b < a * a);
      // a is ≤ 0, so kZigR − a lies beyond the tail start, on the side given by u's sign.
      return u < 0 ? a - kZigR : kZigR - a;
    }
    // y falls between f[i] and f[i+1], and x is kept when y lies below the curve.
    if (t.f[i + 1] + (t.f[i] - t.f[i + 1]) * uniform() < density(x)) return x;
  }
}

}  // namespace orrindal
