// Microphone capture and clean-up: audio lost when a window frame stalls, the cost of one
// per-frame drain, and the clean-up of a ten-minute recording.
//
// The PulseAudio stall benchmark needs a reachable sound server (PULSE_SERVER or the desktop's);
// without one it reports itself skipped.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "speech/audio_cleanup.h"
#include "speech/mic_capture.h"

namespace orrindal {
namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kPerFrame = kRate / 15;  // the recording window's limit per frame
constexpr int kFrameMs = 33;                     // 30 frames per second

// Frames pushed by hand (or by a thread standing in for the system's audio thread).
class RingBackend final : public CaptureBackend {
 public:
  RingBackend() : ring(2 * kRate) {}  // the same two seconds as the PulseAudio backend
  Result<> start() override { return {}; }
  void stop() override {}
  std::size_t readyFrames() override { return ring.readyFrames(); }
  std::size_t read(std::span<float> out) override { return ring.read(out); }
  std::uint64_t lostFrames() const override { return ring.lostFrames(); }
  CaptureRing ring;
};

// Drains like the recording window for `ms` milliseconds.
void windowFrames(MicCapture& c, int ms) {
  const double end = monotonicSeconds() + ms / 1000.0;
  while (monotonicSeconds() < end) {
    benchmark::DoNotOptimize(drainCapturePackets(c, kPerFrame));
    sleepMillis(kFrameMs);
  }
}

// One recording: a second of normal frames, one frame that stalls for `stall_ms`, then 1.5 s
// of normal frames to catch up. Reports the frames lost, what was still waiting at the end, and
// the audio received against the clock (1.0 when nothing went missing anywhere, give or take
// one fragment in transit).
void recordWithStall(benchmark::State& state, MicCapture& c, int stall_ms) {
  const double t0 = monotonicSeconds();
  const std::size_t s0 = c.samples.size() + c.audio_client->readyFrames();
  windowFrames(c, 1000);
  sleepMillis(stall_ms);
  windowFrames(c, 1500);
  const std::size_t ready = c.audio_client->readyFrames();
  const double received = static_cast<double>(c.samples.size() + ready - s0);
  state.counters["lost_samples"] = static_cast<double>(c.audio_client->lostFrames());
  state.counters["backlog_after_samples"] = static_cast<double>(ready);
  state.counters["received_per_clock"] = received / ((monotonicSeconds() - t0) * kRate);
}

// A stand-in audio thread delivers 20 ms packets in real time while the window stalls.
void BM_StallLossScripted(benchmark::State& state) {
  const int stall_ms = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto backend = std::make_unique<RingBackend>();
    CaptureRing& ring = backend->ring;
    auto c = openMicCaptureWith(std::move(backend), kRate);
    if (!c || !startMicCapture(*c)) {
      state.SkipWithError("open failed");
      return;
    }
    std::atomic<bool> done{false};
    std::thread producer([&] {
      std::vector<float> packet(kRate / 50, 0.1f);
      auto next = std::chrono::steady_clock::now();
      while (!done.load()) {
        ring.write(packet.data(), packet.size());
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
      }
    });
    recordWithStall(state, *c, stall_ms);
    done = true;
    producer.join();
    closeMicCapture(*c);
  }
}
BENCHMARK(BM_StallLossScripted)
    ->Arg(150)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same against the real sound server's default source.
void BM_StallLossPulse(benchmark::State& state) {
  const int stall_ms = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto c = openMicCapture(kRate);
    if (!c || !startMicCapture(*c)) {
      state.SkipWithError("no PulseAudio server with a default source");
      return;
    }
    // Some sources take a moment before their first fragment.
    for (int i = 0; i < 150 && c->samples.empty(); ++i) windowFrames(*c, kFrameMs);
    recordWithStall(state, *c, stall_ms);
    closeMicCapture(*c);
  }
}
BENCHMARK(BM_StallLossPulse)
    ->Arg(150)
    ->Arg(200)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A drain when nothing has arrived since the last one (most frames between fragments).
void BM_DrainEmpty(benchmark::State& state) {
  auto c = openMicCaptureWith(std::make_unique<RingBackend>(), kRate);
  for (auto _ : state) benchmark::DoNotOptimize(drainCapturePackets(*c, kPerFrame));
  closeMicCapture(*c);
}
BENCHMARK(BM_DrainEmpty);

// A drain taking one frame's worth of audio (533 samples at 30 fps), the arrival included.
void BM_DrainOneFrame(benchmark::State& state) {
  auto backend = std::make_unique<RingBackend>();
  CaptureRing& ring = backend->ring;
  auto c = openMicCaptureWith(std::move(backend), kRate);
  std::vector<float> packet(kRate / 30, 0.1f);
  c->samples.reserve(1u << 22);
  for (auto _ : state) {
    ring.write(packet.data(), packet.size());
    benchmark::DoNotOptimize(drainCapturePackets(*c, kPerFrame));
    if (c->samples.size() > (1u << 21)) c->samples.clear();  // capacity stays
  }
  closeMicCapture(*c);
}
BENCHMARK(BM_DrainOneFrame);

// Ten minutes at 16 kHz: a second of room noise at each end, speech-like bursts between.
void BM_PreprocessTenMinutes(benchmark::State& state) {
  const std::size_t n = 10 * 60 * kRate;
  std::vector<float> recording(n);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    noise = noise * 1664525u + 1013904223u;
    float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.006f;
    bool talking = i >= kRate && i < n - kRate && (i / (kRate / 2)) % 3 != 0;
    float voice = talking ? 0.2f * std::sin(static_cast<float>(i) * 0.07f) *
                                std::sin(static_cast<float>(i) * 0.0009f)
                          : 0.0f;
    recording[i] = hiss + voice;
  }
  std::vector<float> buf(n);
  for (auto _ : state) {
    state.PauseTiming();
    buf = recording;
    state.ResumeTiming();
    benchmark::DoNotOptimize(preprocessAudio(buf).size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_PreprocessTenMinutes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrindal

BENCHMARK_MAIN();
