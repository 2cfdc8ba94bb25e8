// The PulseAudio capture against the private test daemon: a tone played into the virtual
// microphone comes back through open / start / drain, and open failures map by stage, and
// no wait depends on the loop's timers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/env.h"
#include "speech/mic_capture.h"
#include "tests/support/test_support.h"

namespace orrindal {

// The capture backend's test switch (speech/pulse_capture.cpp).
extern std::atomic<bool> gPulseTimersUnavailable;

namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kPerFrame = kRate / 15;  // what the recording window passes

// Drains like a 30 fps window until `enough` says so, for minutes at most (a loaded machine may
// take that long to deliver).
template <typename Enough>
void drainLikeAWindow(MicCapture& c, Enough enough) {
  const test::Deadline deadline(test::kStartSeconds);
  while (!enough() && !deadline.passed()) {
    auto view = drainCapturePackets(c, kPerFrame);
    ASSERT_TRUE(view);
    ASSERT_LE(view->size(), kPerFrame);
    sleepMillis(33);
  }
}

TEST(PulseCapture, ToneIntoTheVirtualMicComesBackWithItsLevelAndLength) {
  test::ensurePulse();
  test::TempDir dir;
  const std::string wav = dir.file("tone.wav");
  test::writeSineWav(wav, 48000, 1.5, 440.0, 0.5);

  auto opened = openMicCapture(kRate);
  ASSERT_TRUE(opened) << errorName(opened.error());
  MicCapture c = std::move(*opened);
  ASSERT_TRUE(startMicCapture(c));
  // The virtual microphone starts delivering a moment after the start; play once it does, so
  // that the whole tone is recorded.
  drainLikeAWindow(c, [&] { return !c.samples.empty(); });
  ASSERT_FALSE(c.samples.empty());
  const std::size_t before = c.samples.size();
  test::playIntoMic(wav);

  auto loud = [](float v) { return std::fabs(v) > 0.25f; };
  std::optional<std::size_t> first;
  drainLikeAWindow(c, [&] {
    if (!first) {
      auto it = std::find_if(c.samples.begin() + static_cast<std::ptrdiff_t>(before),
                             c.samples.end(), loud);
      if (it != c.samples.end()) first = static_cast<std::size_t>(it - c.samples.begin());
    }
    return first && c.samples.size() > *first + 2 * kRate;  // the tone and half a second after
  });
  stopMicCapture(c);
  ASSERT_TRUE(first) << "the tone never arrived";
  ASSERT_GT(c.samples.size(), *first + 2 * kRate);
  EXPECT_EQ(c.audio_client->lostFrames(), 0u);

  // Its length: 1.5 s, nothing dropped or doubled along the way.
  std::size_t last = c.samples.size() - 1;
  while (!loud(c.samples[last])) --last;
  EXPECT_NEAR(static_cast<double>(last - *first), 1.5 * kRate, 0.01 * kRate);
  // A sine obeys x[i+1] = 2cos(w) x[i] - x[i-1]; a dropped, repeated or zeroed fragment breaks it.
  const double k = 2 * std::cos(2 * M_PI * 440.0 / kRate);
  std::size_t breaks = 0;
  for (std::size_t i = *first + 16; i < last - 16; ++i)
    if (std::fabs(c.samples[i + 1] - (k * c.samples[i] - c.samples[i - 1])) > 0.02) ++breaks;
  EXPECT_EQ(breaks, 0u);

  // Its level and pitch over half a second in the middle: RMS of a 0.5 sine, 440 Hz.
  const std::size_t from = *first + kRate / 2, n = kRate / 2;
  double sum = 0;
  int crossings = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    sum += double(c.samples[i]) * c.samples[i];
    if ((c.samples[i] < 0) != (c.samples[i + 1] < 0)) ++crossings;
  }
  EXPECT_NEAR(std::sqrt(sum / n), 0.5 / std::sqrt(2.0), 0.03);
  EXPECT_NEAR(crossings, 440, 6);
  closeMicCapture(c);
}

TEST(PulseCapture, CancelledCaptureClosesWhileRunningAndTheMicOpensAgain) {
  test::ensurePulse();
  for (int round = 0; round < 2; ++round) {
    auto opened = openMicCapture(kRate);
    ASSERT_TRUE(opened) << errorName(opened.error());
    MicCapture c = std::move(*opened);
    ASSERT_TRUE(startMicCapture(c));
    // The virtual microphone delivers (silent) audio continuously once started.
    drainLikeAWindow(c, [&] { return c.samples.size() >= kRate / 10; });
    EXPECT_GE(c.samples.size(), kRate / 10);
    closeMicCapture(c);  // no stop: the cancel path
  }
}

TEST(PulseCapture, OpenFailuresMapByStageAndLeaveTheMicFree) {
  test::ensurePulse();
  test::TempDir dir;
  const std::string real_server = getEnv("PULSE_SERVER").value_or("");
  const std::string absent = "unix:" + dir.file("no-server-here");
  struct Case {
    std::string name;
    std::string server;
    std::uint32_t rate;
    Error error;
  } cases[] = {
      {"no sound server", absent, kRate, Error::WasapiEnumFailed},
      {"rate 0", real_server, 0, Error::WasapiInitFailed},
      {"rate beyond any server", real_server, 1'000'000, Error::WasapiInitFailed},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("PULSE_SERVER", c.server.c_str(), 1);
    auto r = openMicCapture(c.rate);
    ::setenv("PULSE_SERVER", real_server.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // Nothing of the failed opens holds the microphone.
  auto ok = openMicCapture(kRate);
  ASSERT_TRUE(ok) << errorName(ok.error());
}

TEST(PulseCapture, WaitsEndWithoutTheLoopsTimers) {
  // A server that takes the connection and never answers; with no timer to end the wait, the
  // open must still give up after its limit instead of hanging.
  test::TempDir dir;
  const std::string path = dir.file("silent");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  test::ScopedEnv server("PULSE_SERVER", "unix:" + path);
  gPulseTimersUnavailable = true;
  auto r = openMicCapture(kRate);
  gPulseTimersUnavailable = false;
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::WasapiEnumFailed);
}

}  // namespace
}  // namespace orrindal
