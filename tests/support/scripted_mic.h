// A microphone for in-process tests: the capture backend the program sees, driven by the test.
// Audio reaches it the way the sound server's thread delivers it, into a real CaptureRing; a
// test either writes into `ring` itself (at any moment, e.g. from a frame hook) or queues chunks
// that arrive one per drain.
#pragma once
#include <deque>
#include <memory>
#include <vector>

#include "speech/mic_capture.h"
#include "tests/support/test_support.h"

namespace orrindal::test {

class ScriptedMic final : public CaptureBackend {
 public:
  // `perDrain`: each drain that finds the ring empty gets the next chunk (an empty chunk: nothing
  // arrived for that drain). `ringFrames`: the buffer's capacity; more unread audio is dropped.
  explicit ScriptedMic(std::deque<std::vector<float>> perDrain = {}, std::size_t ringFrames = 32000)
      : ring(ringFrames), perDrain_(std::move(perDrain)) {}

  Result<> start() override {
    ++starts;
    if (refuseStart) return Unexpected(Error::WasapiStartFailed);
    return {};
  }
  void stop() override { ++stops; }
  std::size_t readyFrames() override {
    if (ring.readyFrames() == 0 && !perDrain_.empty()) {
      ring.write(perDrain_.front().data(), perDrain_.front().size());
      perDrain_.pop_front();
    }
    return ring.readyFrames();
  }
  std::size_t read(std::span<float> out) override { return ring.read(out); }
  std::uint64_t lostFrames() const override { return ring.lostFrames(); }

  CaptureRing ring;
  bool refuseStart = false;
  int starts = 0, stops = 0;

 private:
  std::deque<std::vector<float>> perDrain_;
};

struct ScriptedCapture {
  MicCapture capture;
  ScriptedMic* mic;  // owned by `capture` until it is closed
};

// Opens a capture over a new ScriptedMic (the one-capture rule applies); the test fails when it
// cannot.
inline ScriptedCapture openScriptedCapture(std::uint32_t rate = 16000,
                                           std::deque<std::vector<float>> perDrain = {},
                                           std::size_t ringFrames = 32000) {
  auto mic = std::make_unique<ScriptedMic>(std::move(perDrain), ringFrames);
  ScriptedMic* raw = mic.get();
  auto capture = openMicCaptureWith(std::move(mic), rate);
  if (!capture)
    machineryFailed("could not open a capture over a scripted microphone: " +
                    errorText(capture.error()));
  return {std::move(*capture), raw};
}

}  // namespace orrindal::test
