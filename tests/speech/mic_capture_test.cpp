// The capture record over a scripted backend: the per-frame drain, the frame buffer, the
// one-capture rule and the open/start/stop/close protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/mic_capture.h"
#include "tests/support/scripted_mic.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScriptedMic;

struct Opened {
  MicCapture capture;
  ScriptedMic* backend;
};

Opened openScripted(std::uint32_t rate, bool refuse_start = false) {
  auto [capture, mic] = test::openScriptedCapture(rate);
  mic->refuseStart = refuse_start;
  return {std::move(capture), mic};
}

// One step of a script: push `data` frames (numbered on from the last), push `silent` zero
// frames, or drain with `drain` as the limit and expect `expect` frames back.
struct Step {
  std::size_t data = 0, silent = 0;
  std::uint32_t drain = 0;
  std::size_t expect = 0;
};
Step data(std::size_t n) { return {.data = n}; }
Step silent(std::size_t n) { return {.silent = n}; }
Step drain(std::uint32_t limit, std::size_t expect) { return {.drain = limit, .expect = expect}; }

TEST(MicCapture, DrainsTakeWhatHasArrivedUpToTheLimitAndKeepTheRest) {
  struct Case {
    std::string name;
    std::uint32_t rate;
    std::vector<Step> steps;
  } cases[] = {
      {"nothing buffered", 16000, {drain(1066, 0), drain(1066, 0)}},
      // 16 kHz: chunk 1600, a fifteenth 1066. A packet larger than the limit is taken over
      // several drains, in order, without losing its tail.
      {"packet larger than the limit",
       16000,
       {data(3000), drain(1066, 1066), drain(1066, 1066), drain(1066, 868), drain(1066, 0)}},
      {"limit above the chunk is cut to the chunk",
       16000,
       {data(2000), drain(5000, 1600), drain(5000, 400)}},
      {"several packets in one drain", 16000, {data(100), data(200), drain(1066, 300)}},
      {"late frame catches up without a gap",
       16000,
       {data(500), drain(300, 300), data(500), drain(1066, 700), drain(1066, 0)}},
      {"silent packets give zeros in place",
       16000,
       {data(100), silent(50), data(100), drain(1066, 250)}},
      {"rate below 10 has an empty chunk", 9, {data(100), drain(1066, 0), drain(0, 0)}},
      {"zero limit takes nothing", 16000, {data(10), drain(0, 0), drain(1066, 10)}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [capture, backend] = openScripted(c.rate);
    ASSERT_TRUE(startMicCapture(capture));
    std::vector<float> pushed;  // what the system delivered, in order
    float next = 1.0f;
    std::size_t drained = 0;
    for (const Step& s : c.steps) {
      if (s.data > 0) {
        std::vector<float> packet;
        for (std::size_t i = 0; i < s.data; ++i) packet.push_back(next++);
        backend->ring.write(packet.data(), packet.size());
        pushed.insert(pushed.end(), packet.begin(), packet.end());
      } else if (s.silent > 0) {
        backend->ring.write(nullptr, s.silent);
        pushed.insert(pushed.end(), s.silent, 0.0f);
      } else {
        auto view = drainCapturePackets(capture, s.drain);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->size(), s.expect);
        ASSERT_EQ(capture.samples.size(), drained + s.expect);
        // The view is exactly what was appended.
        EXPECT_TRUE(std::equal(view->begin(), view->end(),
                               capture.samples.begin() + static_cast<std::ptrdiff_t>(drained)));
        drained += s.expect;
      }
    }
    // Whatever was drained is the delivered audio from its start, nothing skipped or reordered.
    ASSERT_LE(drained, pushed.size());
    EXPECT_EQ(
        capture.samples,
        std::vector<float>(pushed.begin(), pushed.begin() + static_cast<std::ptrdiff_t>(drained)));
    closeMicCapture(capture);
  }
}

// The recording procedures read `samples` right after the stop: it must hold everything the
// backend still buffered, and say so when the buffer had to drop audio.
TEST(MicCapture, StopTakesEverythingBufferedAndWarnsAboutDroppedAudio) {
  struct Case {
    std::string name;
    std::size_t ring, pushed, kept;
    std::string log;
  } cases[] = {
      {"backlog of several chunks", 32000, 5000, 5000, ""},
      {"nothing left", 32000, 1000, 1000, ""},
      {"overflowed buffer", 1000, 1500, 1000,
       "warning: microphone buffer overflowed: 500 samples lost\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [capture, mic] = test::openScriptedCapture(16000, {}, c.ring);
    ASSERT_TRUE(startMicCapture(capture));
    std::vector<float> pushed;
    for (std::size_t i = 0; i < c.pushed; ++i) pushed.push_back(static_cast<float>(i + 1));
    mic->ring.write(pushed.data(), pushed.size());
    ASSERT_TRUE(drainCapturePackets(capture, 1066));  // one frame of the window, then the key
    test::StderrCapture err;
    stopMicCapture(capture);
    EXPECT_EQ(err.text(), c.log);
    EXPECT_EQ(mic->stops, 1);
    EXPECT_EQ(capture.samples, std::vector<float>(pushed.begin(), pushed.begin() + c.kept));
    closeMicCapture(capture);
  }
}

TEST(MicCapture, RingWrapsAroundAndDropsNewestFramesWhenFull) {
  CaptureRing ring(8);
  auto seq = [](float from, std::size_t n) {
    std::vector<float> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(from + static_cast<float>(i));
    return v;
  };
  std::vector<float> out(16);
  ring.write(seq(1, 5).data(), 5);
  ASSERT_EQ(ring.read(std::span(out.data(), 3)), 3u);
  EXPECT_EQ(std::vector(out.begin(), out.begin() + 3), seq(1, 3));
  ring.write(seq(6, 6).data(), 6);  // wraps; exactly fills the ring
  EXPECT_EQ(ring.readyFrames(), 8u);
  EXPECT_EQ(ring.lostFrames(), 0u);
  ring.write(nullptr, 2);  // no room: dropped, not overwriting unread audio
  EXPECT_EQ(ring.lostFrames(), 2u);
  ASSERT_EQ(ring.read(out), 8u);
  EXPECT_EQ(std::vector(out.begin(), out.begin() + 8), seq(4, 8));
  ring.write(nullptr, 3);  // silence across the wrap point
  ASSERT_EQ(ring.read(out), 3u);
  EXPECT_EQ(std::vector(out.begin(), out.begin() + 3), std::vector<float>(3, 0.0f));
  EXPECT_EQ(ring.read(out), 0u);

  CaptureRing none(0);  // a rate below 1 Hz: nothing can be kept, nothing breaks
  none.write(seq(1, 4).data(), 4);
  EXPECT_EQ(none.readyFrames(), 0u);
  EXPECT_EQ(none.lostFrames(), 4u);
}

TEST(MicCapture, OnlyOneCaptureIsOpenAtATime) {
  auto [first, backend] = openScripted(16000);
  backend->ring.write(std::vector<float>(10, 0.5f).data(), 10);

  auto second = openMicCaptureWith(std::make_unique<ScriptedMic>(), 16000);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), Error::CaptureBusy);
  auto system = openMicCapture(16000);  // refused before any sound server is touched
  ASSERT_FALSE(system);
  EXPECT_EQ(system.error(), Error::CaptureBusy);

  // The refused opens left the first capture intact.
  auto view = drainCapturePackets(first, 1066);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->size(), 10u);

  // Moving the record moves the claim; destroying it releases the claim.
  {
    MicCapture moved = std::move(first);
    EXPECT_EQ(openMicCaptureWith(std::make_unique<ScriptedMic>(), 16000).error(),
              Error::CaptureBusy);
    closeMicCapture(first);  // a moved-from record owns nothing; closing it changes nothing
    EXPECT_EQ(openMicCaptureWith(std::make_unique<ScriptedMic>(), 16000).error(),
              Error::CaptureBusy);
  }
  auto again = openMicCaptureWith(std::make_unique<ScriptedMic>(), 16000);
  EXPECT_TRUE(again);

  EXPECT_EQ(openMicCaptureWith(nullptr, 16000).error(), Error::WasapiEnumFailed);
}

TEST(MicCapture, StartStopAndCloseFollowTheCallerProtocol) {
  {  // accepted: start, drain, stop, samples still there until the close
    auto [c, backend] = openScripted(16000);
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.chunk.size(), 1600u);
    ASSERT_TRUE(startMicCapture(c));
    EXPECT_TRUE(c.running);
    backend->ring.write(std::vector<float>(40, 0.25f).data(), 40);
    ASSERT_TRUE(drainCapturePackets(c, 1066));
    stopMicCapture(c);
    EXPECT_FALSE(c.running);
    EXPECT_EQ(backend->stops, 1);
    EXPECT_EQ(c.samples, std::vector<float>(40, 0.25f));
    closeMicCapture(c);
    EXPECT_TRUE(c.samples.empty());
    EXPECT_EQ(c.audio_client, nullptr);
    closeMicCapture(c);                        // idempotent
    auto view = drainCapturePackets(c, 1066);  // a closed capture drains nothing
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->empty());
  }
  {  // a refused start closes the capture and frees the claim
    auto [c, backend] = openScripted(16000, /*refuse_start=*/true);
    auto r = startMicCapture(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::WasapiStartFailed);
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.audio_client, nullptr);
    EXPECT_TRUE(openMicCaptureWith(std::make_unique<ScriptedMic>(), 16000));
  }
}

}  // namespace
}  // namespace orrindal
