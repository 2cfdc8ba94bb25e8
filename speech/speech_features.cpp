// Log-mel features (periodic Hann window of 400, 512-point transform, 80 triangular mel filters
// up to 8 kHz, natural log, per-band normalisation), greedy CTC decoding, and resampling.
#include "speech/speech_features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

#include "platform/log.h"
#include "platform/text.h"
#include "speech/audio_cleanup.h"

namespace orrindal {

namespace {

constexpr std::size_t kWindow = 400;     // samples per frame (25 ms)
constexpr std::size_t kFft = 512;        // transform size
constexpr std::size_t kHalf = kFft / 2;  // the real transform runs as a 256-point complex one
constexpr std::size_t kBins = kFft / 2 + 1;
constexpr std::size_t kPad = (kFft - kWindow) / 2;  // window placed at 56..455 of the buffer
// Frame t is centred on sample 160 t: the window starts 200 samples before it.
constexpr std::ptrdiff_t kLead = static_cast<std::ptrdiff_t>(kWindow / 2);
constexpr float kPreEmphasis = 0.97f;
constexpr float kLogFloor = 5.9604644775390625e-8f;  // 2^-24, keeps silent bands finite
constexpr double kNormEpsilon = 1e-5;

// Everything a feature run needs besides the samples (about 20 KB); it depends on constants
// only, so it is built once per process (melSetup).
struct MelSetup {
  std::array<float, kWindow> window;
  // One triangular filter: its first non-zero bin and the weights from there on.
  struct Filter {
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t offset = 0;  // into weights
  };
  std::array<Filter, kMelBands> filters;
  std::vector<float> weights;  // the non-zero weights of all filters, filter after filter
  // 256-point transform: bit-reversed positions and the twiddles of each stage, stage after
  // stage (1 + 2 + ... + 128 entries).
  std::array<std::uint16_t, kHalf> bitrev;
  std::array<float, kHalf - 1> stage_re, stage_im;
  // exp(-2 pi i k / 512) for splitting the packed transform into the real one's bins.
  std::array<float, kBins> split_re, split_im;

  MelSetup() {
    const double pi = std::numbers::pi;
    for (std::size_t n = 0; n < kWindow; ++n)
      window[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * pi * n / kWindow)));

    // Band edges evenly spaced on the mel scale from 0 to 8000 Hz.
    std::array<double, kMelBands + 2> edge;
    const double melTop = 2595.0 * std::log10(1.0 + 8000.0 / 700.0);
    for (std::size_t i = 0; i < edge.size(); ++i)
      edge[i] = 700.0 * (std::pow(10.0, (i * melTop / (kMelBands + 1)) / 2595.0) - 1.0);
    weights.reserve(2 * kBins);
    for (std::size_t m = 0; m < kMelBands; ++m) {
      const double a = edge[m], c = edge[m + 1], b = edge[m + 2];
      Filter& f = filters[m];
      f.offset = weights.size();
      bool started = false;
      for (std::size_t k = 0; k < kBins; ++k) {
        const double g = 31.25 * static_cast<double>(k);
        double w = 0;
        if (a <= g && g <= c)
          w = (g - a) / (c - a);
        else if (c < g && g <= b)
          w = (b - g) / (b - c);
        if (w > 0) {
          if (!started) f.first = k;
          started = true;
          // Keep interior zeros (none occur in a triangle) so the run stays contiguous.
          weights.resize(f.offset + (k - f.first), 0.0f);
          weights.push_back(static_cast<float>(w));
        }
      }
      f.count = weights.size() - f.offset;
    }

    for (std::size_t i = 0; i < kHalf; ++i) {
      std::size_t r = 0;
      for (std::size_t bit = 1, rb = kHalf >> 1; bit < kHalf; bit <<= 1, rb >>= 1)
        if (i & bit) r |= rb;
      bitrev[i] = static_cast<std::uint16_t>(r);
    }
    std::size_t at = 0;
    for (std::size_t half = 1; half < kHalf; half <<= 1) {
      for (std::size_t j = 0; j < half; ++j, ++at) {
        const double ang = -pi * static_cast<double>(j) / static_cast<double>(half);
        stage_re[at] = static_cast<float>(std::cos(ang));
        stage_im[at] = static_cast<float>(std::sin(ang));
      }
    }
    for (std::size_t k = 0; k < kBins; ++k) {
      const double ang = -2.0 * pi * static_cast<double>(k) / kFft;
      split_re[k] = static_cast<float>(std::cos(ang));
      split_im[k] = static_cast<float>(std::sin(ang));
    }
  }
};

const MelSetup& melSetup() {
  static const MelSetup setup;
  return setup;
}

// Power spectrum of one 512-point real buffer (windowed frame at 56..455, zeros elsewhere),
// computed as a 256-point complex transform of the even/odd pairs and split into 257 bins.
void framePower(const MelSetup& s, const float* buf, float* re, float* im, float* power) {
  for (std::size_t m = 0; m < kHalf; ++m) {
    re[s.bitrev[m]] = buf[2 * m];
    im[s.bitrev[m]] = buf[2 * m + 1];
  }
  const float* twr = s.stage_re.data();
  const float* twi = s.stage_im.data();
  for (std::size_t half = 1; half < kHalf; half <<= 1) {
    const std::size_t len = half * 2;
    for (std::size_t i = 0; i < kHalf; i += len) {
      float* ar = re + i;
      float* ai = im + i;
      float* br = re + i + half;
      float* bi = im + i + half;
      for (std::size_t j = 0; j < half; ++j) {
        const float vr = br[j] * twr[j] - bi[j] * twi[j];
        const float vi = br[j] * twi[j] + bi[j] * twr[j];
        const float ur = ar[j], ui = ai[j];
        ar[j] = ur + vr;
        ai[j] = ui + vi;
        br[j] = ur - vr;
        bi[j] = ui - vi;
      }
    }
    twr += half;
    twi += half;
  }
  // X[k] = E[k] + W^k O[k] with E = (Z[k] + conj Z[256-k]) / 2, O = -i (Z[k] - conj Z[256-k]) / 2.
  power[0] = (re[0] + im[0]) * (re[0] + im[0]);
  power[kHalf] = (re[0] - im[0]) * (re[0] - im[0]);
  for (std::size_t k = 1; k < kHalf; ++k) {
    const float zr = re[k], zi = im[k];
    const float cr = re[kHalf - k], ci = -im[kHalf - k];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
    const float orr = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
    const float xr = er + s.split_re[k] * orr - s.split_im[k] * oi;
    const float xi = ei + s.split_re[k] * oi + s.split_im[k] * orr;
    power[k] = xr * xr + xi * xi;
  }
}

}  // namespace

void computeLogMel(std::span<const float> x, std::span<float> out) {
  const std::size_t n = x.size();
  const std::size_t frames = featureFrames(n);
  const MelSetup& s = melSetup();
  alignas(64) float buf[kFft];
  alignas(64) float re[kHalf], im[kHalf], power[kBins];
  const auto sn = static_cast<std::ptrdiff_t>(n);
  auto emphasised = [&](std::ptrdiff_t j) -> float {
    if (j < 0 || j >= sn) return 0.0f;
    return j == 0 ? x[0] : x[j] - kPreEmphasis * x[j - 1];
  };
  std::memset(buf, 0, sizeof buf);
  for (std::size_t t = 0; t < frames; ++t) {
    const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(t * kHopSamples) - kLead;
    float* w = buf + kPad;
    if (start >= 1 && start + static_cast<std::ptrdiff_t>(kWindow) <= sn) {
      const float* p = x.data() + start;
      for (std::size_t i = 0; i < kWindow; ++i)
        w[i] = (p[i] - kPreEmphasis * p[i - 1]) * s.window[i];
    } else {
      for (std::size_t i = 0; i < kWindow; ++i)
        w[i] = emphasised(start + static_cast<std::ptrdiff_t>(i)) * s.window[i];
    }
    framePower(s, buf, re, im, power);
    for (std::size_t m = 0; m < kMelBands; ++m) {
      const MelSetup::Filter& f = s.filters[m];
      const float* wt = s.weights.data() + f.offset;
      const float* pw = power + f.first;
      float e = 0;
      for (std::size_t k = 0; k < f.count; ++k) e += wt[k] * pw[k];
      out[m * frames + t] = std::log(e + kLogFloor);
    }
  }
}

void normalizeFeatures(std::span<float> features, std::size_t frames, std::size_t valid) {
  valid = std::min(valid, frames);
  if (valid == 0) return;
  const double denom = valid > 1 ? static_cast<double>(valid - 1) : 1.0;
  for (std::size_t m = 0; m < kMelBands; ++m) {
    float* row = features.data() + m * frames;
    double sum = 0;
    for (std::size_t t = 0; t < valid; ++t) sum += row[t];
    const double mean = sum / static_cast<double>(valid);
    double sq = 0;
    for (std::size_t t = 0; t < valid; ++t) sq += (row[t] - mean) * (row[t] - mean);
    const double sigma = std::sqrt(sq / denom) + kNormEpsilon;
    const auto fm = static_cast<float>(mean);
    const auto inv = static_cast<float>(1.0 / sigma);
    for (std::size_t t = 0; t < valid; ++t) row[t] = (row[t] - fm) * inv;
    std::fill(row + valid, row + frames, 0.0f);
  }
}

std::vector<float> computeSpeechFeatures(std::span<const float> samples) {
  const std::size_t frames = featureFrames(samples.size());
  std::vector<float> features(kMelBands * frames);
  computeLogMel(samples, features);
  normalizeFeatures(features, frames, validFeatureFrames(samples.size()));
  return features;
}

namespace {

// Modified Bessel function of the first kind, order 0 (for the Kaiser window).
double besselI0(double x) {
  double sum = 1, term = 1;
  const double q = x * x / 4;
  for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// Kaiser-windowed sinc over 16 zero crossings, tabulated at 512 points per crossing and read
// with linear interpolation; built once per process.
constexpr int kCrossings = 16;
constexpr int kPerCrossing = 512;

const std::vector<float>& sincTable() {
  static const std::vector<float> table = [] {
    constexpr double kBeta = 8.0;
    std::vector<float> t(kCrossings * kPerCrossing + 2, 0.0f);
    const double i0Beta = besselI0(kBeta);
    for (int i = 0; i <= kCrossings * kPerCrossing; ++i) {
      const double u = static_cast<double>(i) / kPerCrossing;
      const double r = u / kCrossings;
      const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
      t[static_cast<std::size_t>(i)] =
          static_cast<float>(sinc * besselI0(kBeta * std::sqrt(std::max(0.0, 1 - r * r))) / i0Beta);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::vector<float> resampleTo16kDirect(std::span<const float> in, std::uint32_t rate) {
  if (!resamplesFrom(rate)) return {in.begin(), in.end()};
  const std::size_t n = in.size();
  const auto outCount = static_cast<std::size_t>(
      (static_cast<std::uint64_t>(n) * kFeatureSampleRate + rate - 1) / rate);
  std::vector<float> out(outCount);
  if (n == 0) return out;

  // The cut-off sits at 95% of the lower Nyquist frequency.
  const std::vector<float>& table = sincTable();
  const double step = static_cast<double>(rate) / kFeatureSampleRate;  // input samples per output
  const double cutoff = 0.95 * std::min(1.0, 1.0 / step);
  const double reach = kCrossings / cutoff;  // half-width in input samples
  const auto sn = static_cast<std::ptrdiff_t>(n);
  for (std::size_t i = 0; i < outCount; ++i) {
    const double centre = static_cast<double>(i) * step;
    const auto lo =
        std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(std::ceil(centre - reach)));
    const auto hi =
        std::min<std::ptrdiff_t>(sn - 1, static_cast<std::ptrdiff_t>(std::floor(centre + reach)));
    double acc = 0;
    for (std::ptrdiff_t k = lo; k <= hi; ++k) {
      const double pos = std::abs(static_cast<double>(k) - centre) * cutoff * kPerCrossing;
      const auto idx = static_cast<std::size_t>(pos);
      if (idx >= static_cast<std::size_t>(kCrossings * kPerCrossing)) continue;
      const double frac = pos - static_cast<double>(idx);
      const double h = table[idx] + frac * (table[idx + 1] - table[idx]);
      acc += in[static_cast<std::size_t>(k)] * h;
    }
    out[i] = static_cast<float>(acc * cutoff);
  }
  return out;
}

namespace {

// The windowed sinc of sincTable, computed exactly at `u` zero crossings from the centre.
double windowedSinc(double u) {
  constexpr double kBeta = 8.0;
  u = std::abs(u);
  if (u >= kCrossings) return 0.0;
  const double r = u / kCrossings;
  const double sinc = u == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
  return sinc * besselI0(kBeta * std::sqrt(std::max(0.0, 1 - r * r))) / besselI0(kBeta);
}

// Beyond this many phases the per-phase taps would outgrow the work they save.
constexpr std::uint32_t kMaxPhases = 1024;

// A rational-ratio FIR: output i sits at input position i * down / up, whose fractional part is
// one of `up` phases; each phase has its own row of `taps` coefficients starting `reach` samples
// before the integer position, so every output is one contiguous dot product in float.
struct Polyphase {
  std::uint32_t up = 1, down = 1;
  std::ptrdiff_t reach = 0;
  std::size_t taps = 0;
  std::vector<float> rows;  // up x taps
};

Polyphase makePolyphase(std::uint32_t rate, std::uint32_t up, std::uint32_t down) {
  Polyphase f;
  f.up = up;
  f.down = down;
  const double step = static_cast<double>(rate) / kFeatureSampleRate;
  const double cutoff = 0.95 * std::min(1.0, 1.0 / step);
  f.reach = static_cast<std::ptrdiff_t>(std::floor(kCrossings / cutoff)) + 1;
  f.taps = static_cast<std::size_t>(2 * f.reach + 2);
  // Rounded up to whole groups of eight, so the dot product runs without a tail.
  f.taps = (f.taps + 7) / 8 * 8;
  f.rows.assign(up * f.taps, 0.0f);
  for (std::uint32_t p = 0; p < up; ++p) {
    const double frac = static_cast<double>(p) / up;
    for (std::size_t j = 0; j < f.taps; ++j) {
      const double dist = static_cast<double>(static_cast<std::ptrdiff_t>(j) - f.reach) - frac;
      f.rows[p * f.taps + j] = static_cast<float>(cutoff * windowedSinc(dist * cutoff));
    }
  }
  return f;
}

float dot(const float* x, const float* h, std::size_t n) {
  // Eight running sums the compiler keeps in vector registers.
  float acc[8] = {};
  for (std::size_t j = 0; j < n; j += 8)
    for (int l = 0; l < 8; ++l) acc[l] += x[j + l] * h[j + l];
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

}  // namespace

std::vector<float> resampleTo16k(std::span<const float> in, std::uint32_t rate) {
  if (!resamplesFrom(rate)) return {in.begin(), in.end()};
  const std::uint32_t g = std::gcd(rate, kFeatureSampleRate);
  const std::uint32_t up = kFeatureSampleRate / g, down = rate / g;
  if (up > kMaxPhases) return resampleTo16kDirect(in, rate);

  const std::size_t n = in.size();
  const auto outCount = static_cast<std::size_t>(
      (static_cast<std::uint64_t>(n) * kFeatureSampleRate + rate - 1) / rate);
  std::vector<float> out(outCount);
  if (n == 0) return out;
  const Polyphase f = makePolyphase(rate, up, down);
  const auto sn = static_cast<std::ptrdiff_t>(n);
  for (std::size_t i = 0; i < outCount; ++i) {
    const std::uint64_t pos = static_cast<std::uint64_t>(i) * down;
    const auto base = static_cast<std::ptrdiff_t>(pos / up);
    const float* h = f.rows.data() + (pos % up) * f.taps;
    const std::ptrdiff_t first = base - f.reach;
    const auto last = first + static_cast<std::ptrdiff_t>(f.taps);  // one past
    if (first >= 0 && last <= sn) {
      out[i] = dot(in.data() + first, h, f.taps);
    } else {
      // Near the ends the samples outside the input count as silence.
      float acc = 0;
      for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(first, 0); k < std::min(last, sn); ++k)
        acc += in[static_cast<std::size_t>(k)] * h[k - first];
      out[i] = acc;
    }
  }
  return out;
}

std::string ctcGreedyDecode(std::span<const float> scores, std::size_t frames, std::size_t vocab,
                            std::span<const std::string> tokens, std::size_t blank) {
  std::string text;
  if (vocab == 0) return text;
  frames = std::min(frames, scores.size() / vocab);
  std::size_t prev = blank;
  for (std::size_t t = 0; t < frames; ++t) {
    const float* row = scores.data() + t * vocab;
    const std::size_t id = static_cast<std::size_t>(std::max_element(row, row + vocab) - row);
    if (id != prev && id != blank && id < tokens.size()) {
      std::string_view tok = tokens[id];
      // U+2581 (the word-start mark, E2 96 81 in UTF-8) reads as a space.
      for (std::size_t i = 0; i < tok.size();) {
        if (tok.compare(i, 3, "\xE2\x96\x81") == 0) {
          text.push_back(' ');
          i += 3;
        } else {
          text.push_back(tok[i++]);
        }
      }
    }
    prev = id;
  }
  return text;
}

bool isDegenerateTranscript(std::string_view text) {
  if (text.empty()) return true;
  if (equalsIgnoreCaseAscii(text, "<unk>") || equalsIgnoreCaseAscii(text, "<blk>")) return true;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return false;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(text, i, cp);
    if (len == 0 || !isInvisibleCodePoint(cp)) return false;
    i += len;
  }
  return true;
}

Result<std::string> decodeCtcTranscript(std::span<const float> scores, std::size_t frames,
                                        std::size_t vocab, std::span<const std::string> tokens) {
  const std::size_t count = tokens.size();
  auto spaceTrimmed = [](const std::string& s) { return trim(s, " "); };
  // With no tokens there is no blank to name; nothing can be emitted either way.
  std::string text = ctcGreedyDecode(scores, frames, vocab, tokens, count > 0 ? count - 1 : 0);
  for (std::size_t alt : {std::size_t{0}, std::size_t{1}}) {
    if (!spaceTrimmed(text).empty() || count < alt + 2) break;
    std::string retry = ctcGreedyDecode(scores, frames, vocab, tokens, alt);
    if (!spaceTrimmed(retry).empty()) {
      text = std::move(retry);
      logInfo("ctc decode fallback selected alternate blank id");
    }
  }
  std::string_view chosen = spaceTrimmed(text);
  if (isDegenerateTranscript(chosen)) return Unexpected(Error::DegenerateTranscript);
  return std::string(chosen);
}

}  // namespace orrindal
