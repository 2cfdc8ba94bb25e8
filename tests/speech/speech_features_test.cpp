// Log-mel features against the numpy reference (tools/features_ref.py), resampling, greedy CTC
// decoding and the choice of the final transcript.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "speech/speech_features.h"
#include "tests/support/test_support.h"

namespace orrindal {

namespace {

// Noise plus a 440 Hz tone: energy in every band, so no band sits on the log floor.
std::vector<float> testSignal(std::size_t n) {
  std::vector<float> x(n);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    x[i] = 0.2f * noise + 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / 16000.0f);
  }
  return x;
}

// The reference's unnormalised and normalised matrices for `x`.
std::pair<std::vector<float>, std::vector<float>> reference(const std::vector<float>& x) {
  test::TempDir dir;
  std::string in(x.size() * 4, '\0');
  std::memcpy(in.data(), x.data(), in.size());
  test::writeFile(dir.file("in.f32"), in);
  auto run = runCollect({"/usr/bin/python3", test::sourceDir() + "/tools/features_ref.py",
                         "features", dir.file("in.f32"), dir.file("out.f32")},
                        test::toolRun({.timeout_seconds = 60}));
  EXPECT_TRUE(run && run->exit_code == 0) << (run ? run->err : "no run");
  std::string out = test::readFile(dir.file("out.f32"));
  const std::size_t count = kMelBands * featureFrames(x.size());
  std::vector<float> raw(count), norm(count);
  if (out.size() != 2 * count * 4) {
    ADD_FAILURE() << "reference wrote " << out.size() << " bytes";
    return {raw, norm};
  }
  std::memcpy(raw.data(), out.data(), count * 4);
  std::memcpy(norm.data(), out.data() + count * 4, count * 4);
  return {raw, norm};
}

TEST(SpeechFeatures, MatchTheReferenceAcrossLengths) {
  struct Case {
    std::size_t n, frames, valid;
  };
  for (Case c :
       {Case{1, 1, 1}, Case{159, 1, 1}, Case{160, 2, 1}, Case{480, 4, 3}, Case{16'000, 101, 100}}) {
    SCOPED_TRACE(c.n);
    ASSERT_EQ(featureFrames(c.n), c.frames);
    ASSERT_EQ(validFeatureFrames(c.n), c.valid);
    const std::vector<float> x = testSignal(c.n);
    auto [wantRaw, wantNorm] = reference(x);

    std::vector<float> raw(kMelBands * c.frames);
    computeLogMel(x, raw);
    double worst = 0;
    for (std::size_t i = 0; i < raw.size(); ++i)
      worst = std::max(worst, double(std::abs(raw[i] - wantRaw[i])));
    EXPECT_LT(worst, 1e-3) << "log-mel energies";

    const std::vector<float> features = computeSpeechFeatures(x);
    ASSERT_EQ(features.size(), kMelBands * c.frames);
    worst = 0;
    for (std::size_t i = 0; i < features.size(); ++i)
      worst = std::max(worst, double(std::abs(features[i] - wantNorm[i])));
    EXPECT_LT(worst, 1e-3) << "normalised features";
    // Frames past the valid ones are zero; a single valid frame normalises to zero.
    for (std::size_t m = 0; m < kMelBands; ++m)
      for (std::size_t t = 0; t < c.frames; ++t)
        if (t >= c.valid || c.valid == 1) {
          ASSERT_EQ(features[m * c.frames + t], 0.0f) << m << "," << t;
        }
  }
}

TEST(SpeechFeatures, SilenceSitsOnTheLogFloor) {
  std::vector<float> silence(480, 0.0f);
  std::vector<float> raw(kMelBands * featureFrames(silence.size()));
  computeLogMel(silence, raw);
  for (float v : raw) ASSERT_FLOAT_EQ(v, std::log(5.9604644775390625e-8f));
}

// Amplitude of `freq` in `x` (at 16 kHz), by correlation.
double toneLevel(const std::vector<float>& x, double freq) {
  double s = 0, c = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    s += x[i] * std::sin(2 * std::numbers::pi * freq * i / 16000.0);
    c += x[i] * std::cos(2 * std::numbers::pi * freq * i / 16000.0);
  }
  return 2 * std::hypot(s, c) / x.size();
}

TEST(Resample, KeepsInBandTonesAndRemovesWhatCannotBeRepresented) {
  struct Case {
    std::uint32_t rate;
    double freq;
    double want;  // amplitude after conversion
  };
  for (Case c : {Case{48'000, 1000, 0.5}, Case{44'100, 3000, 0.5}, Case{8'000, 1000, 0.5},
                 Case{48'000, 11'000, 0.0}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.freq);
    std::vector<float> in(c.rate);  // one second
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * c.freq * i / c.rate));
    std::vector<float> out = resampleTo16k(in, c.rate);
    ASSERT_EQ(out.size(), 16'000u);
    // Judge the middle, away from the zero-padded ends.
    std::vector<float> mid(out.begin() + 1000, out.end() - 1000);
    EXPECT_NEAR(toneLevel(mid, c.freq), c.want, 0.01);
    if (c.want == 0.0) {
      double peak = 0;
      for (float v : mid) peak = std::max(peak, double(std::abs(v)));
      EXPECT_LT(peak, 0.005) << "an 11 kHz tone would alias to 5 kHz";
    }
  }
  EXPECT_EQ(resampleTo16k(std::vector<float>(3, 1.0f), 48'000).size(), 1u);
  EXPECT_EQ(resampleTo16k(std::vector<float>(7, 1.0f), 44'100).size(), 3u);  // rounded up
  // 16 kHz, no rate, and rates no microphone gives leave the samples as they are.
  std::vector<float> second(16'000);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<float>(i % 7) / 7;
  for (std::uint32_t rate : {16'000u, 0u, 1u, 7'999u})
    EXPECT_EQ(resampleTo16k(second, rate), second) << rate;
}

// Worst deviation from a reference over tones: in the pass band the output must be the tone itself
// at 16 kHz (computed exactly), above it nothing. Judged away from the zero-padded ends.
struct ToneErrors {
  double passBand = 0;   // largest absolute sample error against the exact tone
  double aliasLeak = 0;  // largest absolute sample of a tone that cannot be represented
};

ToneErrors measure(std::vector<float> (*resample)(std::span<const float>, std::uint32_t),
                   std::uint32_t rate) {
  ToneErrors e;
  for (double freq :
       {100.0, 1000.0, 3000.0, 5500.0, 6500.0, 9000.0, 10'000.0, 12'500.0, 15'000.0, 20'000.0}) {
    if (freq >= rate / 2.0) continue;
    std::vector<float> in(rate / 2);
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * freq * i / rate));
    std::vector<float> out = resample(in, rate);
    const bool passes = freq < 8000;
    for (std::size_t i = 500; i + 500 < out.size(); ++i) {
      const double want = passes ? 0.5 * std::sin(2 * std::numbers::pi * freq * i / 16000.0) : 0.0;
      double& worst = passes ? e.passBand : e.aliasLeak;
      worst = std::max(worst, std::abs(out[i] - want));
    }
  }
  return e;
}

TEST(Resample, PolyphaseFilterIsAtLeastAsCleanAsTheDirectOne) {
  for (std::uint32_t rate : {48'000u, 44'100u, 22'050u, 8'000u}) {
    SCOPED_TRACE(rate);
    const ToneErrors fast = measure(resampleTo16k, rate);
    const ToneErrors direct = measure(resampleTo16kDirect, rate);
    // Both stay close to the reference: within 0.2% of full scale in band, 0.01% leaked.
    EXPECT_LT(direct.passBand, 0.002);
    EXPECT_LT(direct.aliasLeak, 1e-4);
    EXPECT_LE(fast.passBand, direct.passBand * 1.01 + 1e-5);
    EXPECT_LE(fast.aliasLeak, direct.aliasLeak * 1.01 + 1e-5);
  }
  // A rate with no short ratio to 16 kHz takes the direct path and gives the same length.
  std::vector<float> odd(44'101, 0.25f);
  EXPECT_EQ(resampleTo16k(odd, 44'101), resampleTo16kDirect(odd, 44'101));
}

// Scores whose rows peak at the given ids.
std::vector<float> peaks(const std::vector<std::size_t>& ids, std::size_t vocab) {
  std::vector<float> s(ids.size() * vocab, -5.0f);
  for (std::size_t t = 0; t < ids.size(); ++t) s[t * vocab + ids[t]] = -0.1f;
  return s;
}

TEST(CtcGreedyDecode, CollapsesRepeatsAndDropsBlanks) {
  const std::vector<std::string> tokens{"\xE2\x96\x81hello", "\xE2\x96\x81world", "a", "b",
                                        "<blk>"};
  struct Case {
    std::vector<std::size_t> ids;
    std::size_t blank;
    std::string want;
  };
  const std::vector<Case> cases{
      {{2, 2, 2}, 4, "a"},   // repeats emit once
      {{2, 4, 2}, 4, "aa"},  // a blank separates them
      {{2, 3, 2}, 4, "aba"},
      {{0, 1}, 4, " hello world"},  // U+2581 reads as a space, untrimmed
      {{4, 4}, 4, ""},
      {{2, 3}, 2, "b"},                   // any id can be the blank
      {{0, 5, 0}, 4, " hello hello"},     // ids past the tokens are dropped...
      {{0, 5, 5, 0}, 4, " hello hello"},  // ...but still separate repeats
      {{2}, 2, ""},                       // starts as if after a blank
  };
  for (const Case& c : cases) {
    const std::size_t vocab = 6;
    auto s = peaks(c.ids, vocab);
    EXPECT_EQ(ctcGreedyDecode(s, c.ids.size(), vocab, tokens, c.blank), c.want);
  }
  // Ties go to the first largest score.
  std::vector<float> tie{0.5f, 0.5f, 0.1f};
  EXPECT_EQ(ctcGreedyDecode(tie, 1, 3, tokens, 4), " hello");
}

TEST(CtcTranscript, FallsBackToOtherBlanksAndRejectsEmptyOrMeaninglessText) {
  struct Case {
    std::vector<std::string> tokens;
    std::vector<std::size_t> ids;
    std::optional<std::string> want;  // nullopt: DegenerateTranscript
  };
  const std::vector<Case> cases{
      {{"\xE2\x96\x81hi", "\xE2\x96\x81there", "<blk>"}, {0, 2, 1}, "hi there"},  // trimmed
      {{"a", "b", "yes"}, {2, 2, 2}, "yes"},        // last-token-only: blank 0 retry
      {{"a", "b", "<blk>"}, {2, 2}, std::nullopt},  // ...whose text is the blank itself
      {{"a", "b", "<UNK>"}, {2}, std::nullopt},
      {{"a", " <blk> ", "z"}, {1}, std::nullopt},  // <blk> with spaces around it
      {{"?!", ".", "z"}, {0, 1}, std::nullopt},    // punctuation only
      {{"7", "z"}, {0}, "7"},                      // one digit is speech
      {{"\xC3\xA9", "z"}, {0}, "\xC3\xA9"},        // so is one non-ASCII letter
      {{"only"}, {0}, std::nullopt},               // one token: no retry
      {{}, {0}, std::nullopt},                     // no vocabulary at all
  };
  for (const Case& c : cases) {
    const std::size_t vocab = 3;
    auto s = peaks(c.ids, vocab);
    auto got = decodeCtcTranscript(s, c.ids.size(), vocab, c.tokens);
    if (c.want) {
      ASSERT_TRUE(got) << *c.want;
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error(), Error::DegenerateTranscript);
    }
  }
}

TEST(CtcTranscript, AnnouncesTheAlternateBlank) {
  const std::vector<std::string> tokens{"a", "b", "yes"};
  auto s = peaks({2}, 3);
  testing::internal::CaptureStderr();
  auto got = decodeCtcTranscript(s, 1, 3, tokens);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got);
  EXPECT_EQ(err, "info: ctc decode fallback selected alternate blank id\n");
}

}  // namespace
}  // namespace orrindal
