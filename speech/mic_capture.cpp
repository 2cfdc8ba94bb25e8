// Capture bookkeeping shared by every backend: one open capture per process, the per-frame drain.
#include "speech/mic_capture.h"

#include <algorithm>
#include <atomic>

namespace orrindal {

namespace {
std::atomic<bool> gCaptureOpen{false};
}  // namespace

// Defined by the PulseAudio backend.
Result<std::unique_ptr<CaptureBackend>> openSystemCaptureBackend(std::uint32_t sample_rate);

MicCapture::MicCapture(MicCapture&& o) noexcept
    : samples(std::move(o.samples)),
      chunk(std::move(o.chunk)),
      sample_rate(o.sample_rate),
      running(o.running),
      audio_client(std::move(o.audio_client)) {}

MicCapture& MicCapture::operator=(MicCapture&& o) noexcept {
  if (this != &o) {
    closeMicCapture(*this);
    samples = std::move(o.samples);
    chunk = std::move(o.chunk);
    sample_rate = o.sample_rate;
    running = o.running;
    audio_client = std::move(o.audio_client);
  }
  return *this;
}

MicCapture::~MicCapture() { closeMicCapture(*this); }

Result<MicCapture> openMicCaptureWith(std::unique_ptr<CaptureBackend> backend,
                                      std::uint32_t sample_rate) {
  bool expected = false;
  if (!gCaptureOpen.compare_exchange_strong(expected, true)) return Unexpected(Error::CaptureBusy);
  MicCapture c;
  c.audio_client = std::move(backend);
  c.sample_rate = sample_rate;
  c.chunk.assign(sample_rate / 10, 0.0f);
  return c;
}

Result<MicCapture> openMicCapture(std::uint32_t sample_rate) {
  if (gCaptureOpen.load()) return Unexpected(Error::CaptureBusy);
  auto backend = openSystemCaptureBackend(sample_rate);
  if (!backend) return Unexpected(backend.error());
  return openMicCaptureWith(std::move(*backend), sample_rate);
}

Result<> startMicCapture(MicCapture& capture) {
  capture.running = true;
  if (!capture.audio_client || !capture.audio_client->start()) {
    capture.running = false;
    closeMicCapture(capture);
    return Unexpected(Error::WasapiStartFailed);
  }
  return {};
}

void stopMicCapture(MicCapture& capture) {
  capture.running = false;
  if (capture.audio_client) capture.audio_client->stop();
}

Result<std::span<const float>> drainCapturePackets(MicCapture& capture, std::uint32_t max_frames) {
  if (!capture.audio_client) return std::span<const float>{};
  std::size_t limit = std::min<std::size_t>(max_frames, capture.chunk.size());
  std::size_t n = 0;
  if (limit > 0 && capture.audio_client->readyFrames() > 0) {
    n = capture.audio_client->read(std::span<float>(capture.chunk.data(), limit));
  }
  capture.samples.insert(capture.samples.end(), capture.chunk.begin(),
                         capture.chunk.begin() + static_cast<std::ptrdiff_t>(n));
  return std::span<const float>(capture.chunk.data(), n);
}

void closeMicCapture(MicCapture& capture) {
  if (!capture.audio_client) return;
  capture.audio_client.reset();
  capture.samples = {};
  capture.chunk = {};
  gCaptureOpen.store(false);
}

}  // namespace orrindal
