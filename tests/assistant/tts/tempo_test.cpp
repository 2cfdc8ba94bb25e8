// The speech tempo: ORRINDAL_TTS_SPEED read into a speed, and the speed split into the atempo
// chain ffmpeg gets.
#include "assistant/tts/tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "assistant/tts/speak.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// The table shows that a value read fully as a number, blanks around it allowed, becomes the
// speed, including zero, negatives, infinity and exponent forms; unset, blank, or partly numeric
// values such as "2x" and "1.5.1" leave the default 1.3.
TEST(TtsSpeed, EnvironmentValueBecomesTheSpeed) {
  struct Case {
    std::optional<std::string> value;
    float speed;
  };
  const float inf = INFINITY;
  const std::vector<Case> cases{
      {std::nullopt, 1.3f}, {"", 1.3f},     {" \t ", 1.3f}, {"fast", 1.3f}, {"2x", 1.3f},
      {"1.5.1", 1.3f},      {" 5\t", 5.0f}, {"+2", 2.0f},   {"0.2", 0.2f},  {"1.0004", 1.0004f},
      {"0", 0.0f},          {"-2", -2.0f},  {"inf", inf},   {"1e1", 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("unset"));
    test::ScopedEnv env("ORRINDAL_TTS_SPEED", c.value);
    EXPECT_EQ(ttsSpeedFromEnv(), c.speed);
  }
}

// Each speed is split into factors that each stay within 0.5 to 2 and multiply back to it: 5 gives
// 2 × 2 × 1.25, and 0.2 gives 0.5 × 0.5 × 0.8.
TEST(TtsTempo, FilterFactors) {
  const std::vector<std::pair<float, std::string>> cases{
      {1.3f, "atempo=1.3000"},
      {3.0f, "atempo=2.0000,atempo=1.5000"},
      {4.0f, "atempo=2.0000,atempo=2.0000"},
      {5.0f, "atempo=2.0000,atempo=2.0000,atempo=1.2500"},
      {0.2f, "atempo=0.5000,atempo=0.5000,atempo=0.8000"},
      {2.0f, "atempo=2.0000"},
      {0.5f, "atempo=0.5000"},
      {0.75f, "atempo=0.7500"},
      {10.0f, "atempo=2.0000,atempo=2.0000,atempo=2.0000,atempo=1.2500"},
  };
  for (auto& [speed, filter] : cases) {
    EXPECT_EQ(tempoFilter(speed), filter) << speed;
    float product = 1;
    for (float f : tempoFactors(speed)) {
      EXPECT_GE(f, 0.5f) << speed;
      EXPECT_LE(f, 2.0f) << speed;
      product *= f;
    }
    // The tolerance grows with the speed, since float rounding in the product grows with its size.
    EXPECT_NEAR(product, speed, speed * 1e-5) << speed;
  }
}

}  // namespace
}  // namespace orrindal
