// The synthesis noise against an independent reference (tools/tts_noise_ref.py), and the seed.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "assistant/tts/tts_noise.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

std::vector<std::uint64_t> reference(std::uint64_t seed, int count, const char* mode) {
  RunOptions o;
  o.max_output = 64 << 20;
  o.timeout_seconds = test::withinTest(test::kStartSeconds);
  auto r = runCollect({"/usr/bin/python3", test::sourceDir() + "/tools/tts_noise_ref.py",
                       std::to_string(seed), std::to_string(count), mode},
                      o);
  EXPECT_TRUE(r && r->exit_code == 0)
      << (r ? r->err : "the python reference: " + std::string(errorName(r.error())));
  std::vector<std::uint64_t> out;
  if (!r) return out;
  std::istringstream in(r->out);
  std::string line;
  while (std::getline(in, line)) out.push_back(std::stoull(line, nullptr, 16));
  return out;
}

TEST(TtsNoise, MatchesTheReferenceBitForBit) {
  for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{42}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(seed);
    auto raw = reference(seed, 8, "raw");
    TtsNoise g(seed);
    for (auto w : raw) EXPECT_EQ(g.next(), w);

    // Enough normals to pass through the tail layer and the wedge test many times.
    auto normals = reference(seed, 20000, "normal");
    ASSERT_EQ(normals.size(), 20000u);
    TtsNoise n(seed);
    int mismatches = 0;
    for (auto bits : normals) mismatches += std::bit_cast<std::uint64_t>(n.normal()) != bits;
    EXPECT_EQ(mismatches, 0);
  }
  // Uniforms: about one draw in 4096 has 12 or more leading zeros and takes further draws.
  auto uniforms = reference(7, 50000, "uniform");
  TtsNoise u(7);
  int mismatches = 0;
  for (auto bits : uniforms) mismatches += std::bit_cast<std::uint64_t>(u.uniform()) != bits;
  EXPECT_EQ(mismatches, 0);
}

TEST(TtsNoise, UniformExponentFromLeadingZeros) {
  auto uniformOf = [](std::uint64_t first, std::vector<std::uint64_t> more) {
    std::size_t next = 0;
    double u = ttsUniformFromDraw(first, [&] { return more.at(next++); });
    EXPECT_EQ(next, more.size()) << "draws used";
    return std::bit_cast<std::uint64_t>(u);
  };
  const std::uint64_t frac = 0x000F0000000000ABull;
  // No leading zero: exponent 1022, so U is in [0.5, 1).
  EXPECT_EQ(uniformOf(0x8000000000000000ull | frac, {}), (std::uint64_t{1022} << 52) | frac);
  // 11 leading zeros: no further draw.
  EXPECT_EQ(uniformOf(0x0010000000000000ull | frac, {}), (std::uint64_t{1011} << 52) | frac);
  // 12 or more: 12 plus the zeros of further draws, up to the first draw that is not 0.
  EXPECT_EQ(uniformOf(frac, {0, 1}), (std::uint64_t{1022 - (12 + 64 + 63)} << 52) | frac);
  EXPECT_EQ(uniformOf(frac, {0x8000000000000000ull}), (std::uint64_t{1010} << 52) | frac);
  // Only zeros: the exponent stops at 0 (z = 1022) after 16 further draws.
  EXPECT_EQ(uniformOf(frac, std::vector<std::uint64_t>(16, 0)), frac);
}

TEST(TtsNoise, SeedText) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
      {"42", 42},
      {"+42", 42},
      {"4_2", 42},
      {" \t42\r\n", 42},
      {"4__2", 42},
      {"18446744073709551615", ~std::uint64_t{0}},
      {"-0", 0},
      {"0", 0},
      {"-1", std::nullopt},
      {"_42", std::nullopt},
      {"42_", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"forty", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"4 2", std::nullopt},
      {"0x2a", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (auto& [text, want] : cases) EXPECT_EQ(parseTtsSeed(text), want) << "'" << text << "'";
}

TEST(TtsNoise, SeedFromTheEnvironmentElseTheClock) {
  ::setenv("ORRINDAL_TTS_SEED", " +4_2\n", 1);
  EXPECT_EQ(ttsNoiseSeed(), 42u);
  for (const char* v : {"-1", "word", "99999999999999999999", ""}) {
    ::setenv("ORRINDAL_TTS_SEED", v, 1);
    auto before = static_cast<std::uint64_t>(nowNanos());
    auto seed = ttsNoiseSeed();
    auto after = static_cast<std::uint64_t>(nowNanos());
    EXPECT_TRUE(seed >= before && seed <= after) << "'" << v << "'";
  }
  ::unsetenv("ORRINDAL_TTS_SEED");
}

}  // namespace
}  // namespace orrindal
