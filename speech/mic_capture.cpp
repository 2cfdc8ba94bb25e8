// Capture bookkeeping shared by every backend: the frame buffer between the system's audio
// thread and the drain, one open capture per process, the per-frame drain.
#include "speech/mic_capture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/log.h"
#include "speech/pulse_capture.h"

namespace orrindal {

namespace {
// Held from a successful open until the close; claimed before any system object is created so
// that two racing opens never both touch the device.
std::atomic<bool> gCaptureOpen{false};

// Claims the process-wide capture slot. The exchange succeeds for exactly one of several racing
// opens; the others see true and get CaptureBusy before touching the device.
bool claimCaptureSlot() {
  bool expected = false;
  return gCaptureOpen.compare_exchange_strong(expected, true);
}

// Only closeMicCapture and the failure paths of the open functions call this, so the slot is freed
// once per successful claim.
void releaseCaptureSlot() { gCaptureOpen.store(false); }

// Fills the record around a backend already opened; the slot is held by the caller.
Result<MicCapture> finishOpen(std::unique_ptr<CaptureBackend> backend, std::uint32_t sample_rate) {
  // If a later step fails, `c` still has a null audio_client, so its destructor's close returns at
  // once and does not release the slot a second time.
  MicCapture c;
  try {
    // Scratch for one drain holds a tenth of a second, for example 1600 floats at 16000 Hz. On
    // failure the slot is freed here, and the backend is destroyed with its parameter when the
    // function returns.
    c.chunk.assign(sample_rate / 10, 0.0f);
  } catch (const std::bad_alloc&) {
    releaseCaptureSlot();
    return Unexpected(Error::OutOfMemory);
  }
  c.audio_client = std::move(backend);
  c.sample_rate = sample_rate;
  return c;
}
}  // namespace

CaptureRing::CaptureRing(std::size_t capacity_frames) : buf_(capacity_frames, 0.0f) {}

// Free space is `cap - (w - r)` in unsigned arithmetic. Example: cap 4800, w 10000, r 6000 leaves
// 800 free, so a 1000-frame packet keeps 800 and adds 200 to `lost_`. It then starts at 10000 %
// 4800 = 400 and writes `first` = 800 frames with no wrap.
void CaptureRing::write(const float* data, std::size_t frames) {
  const std::size_t cap = buf_.size();
  const std::size_t w = written_.load(std::memory_order_relaxed);
  // Acquire pairs with the reader's release store of `taken_`, so the slots it has finished
  // copying are reused only after that copy is done.
  const std::size_t r = taken_.load(std::memory_order_acquire);
  const std::size_t n = std::min(frames, cap - (w - r));
  if (n < frames) lost_.fetch_add(frames - n, std::memory_order_relaxed);
  if (n == 0) return;
  const std::size_t at = w % cap;
  const std::size_t first = std::min(n, cap - at);
  if (data) {
    std::memcpy(buf_.data() + at, data, first * sizeof(float));
    // The second copy covers the part that wraps to the start of the buffer. It has length 0 when
    // the run fits before the end.
    std::memcpy(buf_.data(), data + first, (n - first) * sizeof(float));
  } else {
    std::fill_n(buf_.data() + at, first, 0.0f);
    std::fill_n(buf_.data(), n - first, 0.0f);
  }
  // Release publishes the copied frames. The reader's acquire load of `written_` then sees them
  // complete.
  written_.store(w + n, std::memory_order_release);
}

std::size_t CaptureRing::readyFrames() const {
  return written_.load(std::memory_order_acquire) - taken_.load(std::memory_order_relaxed);
}

std::size_t CaptureRing::read(std::span<float> out) {
  const std::size_t cap = buf_.size();
  const std::size_t r = taken_.load(std::memory_order_relaxed);
  const std::size_t w = written_.load(std::memory_order_acquire);
  // At most the frames written and not yet taken. An empty `out` or an empty ring returns 0
  // without touching either counter.
  const std::size_t n = std::min(out.size(), w - r);
  if (n == 0) return 0;
  const std::size_t at = r % cap;
  const std::size_t first = std::min(n, cap - at);
  std::memcpy(out.data(), buf_.data() + at, first * sizeof(float));
  std::memcpy(out.data() + first, buf_.data(), (n - first) * sizeof(float));
  // Release lets the writer reuse these slots only after the copies above are done.
  taken_.store(r + n, std::memory_order_release);
  return n;
}

// The moved-from record keeps a null audio_client, because the unique_ptr was moved out. Its
// destructor therefore neither stops a device nor releases the slot.
MicCapture::MicCapture(MicCapture&& o) noexcept
    : samples(std::move(o.samples)),
      chunk(std::move(o.chunk)),
      sample_rate(o.sample_rate),
      running(o.running),
      audio_client(std::move(o.audio_client)) {}

MicCapture& MicCapture::operator=(MicCapture&& o) noexcept {
  if (this != &o) {
    // Closes the capture this record already holds, freeing its slot, before taking over the other
    // one. The slot count stays at one per open capture.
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
  // Checked before the claim, so a null backend never takes the slot.
  if (!backend) return Unexpected(Error::WasapiEnumFailed);
  if (!claimCaptureSlot()) return Unexpected(Error::CaptureBusy);
  return finishOpen(std::move(backend), sample_rate);
}

Result<MicCapture> openMicCapture(std::uint32_t sample_rate) {
  if (!claimCaptureSlot()) return Unexpected(Error::CaptureBusy);
  auto backend = openSystemCaptureBackend(sample_rate);
  if (!backend) {
    releaseCaptureSlot();
    return Unexpected(backend.error());
  }
  return finishOpen(std::move(*backend), sample_rate);
}

Result<> startMicCapture(MicCapture& capture) {
  // On failure `running` is cleared again and the capture is closed, which releases the slot. The
  // caller must then open a new capture rather than retry start.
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
  if (!capture.audio_client) return;
  CaptureBackend& backend = *capture.audio_client;
  backend.stop();
  // The window drains only a little per frame and returns on the key without draining again,
  // and a loaded machine draws few frames: whatever the backend still holds is the end of the
  // recording, and every caller reads `samples` right after this.
  std::size_t unsaved = 0;
  // A capture whose `chunk` is empty has no scratch to read into, so nothing is moved. This
  // happens after a close, or at a rate below 10 Hz.
  while (backend.readyFrames() > 0 && !capture.chunk.empty()) {
    const std::size_t n = backend.read(capture.chunk);
    if (n == 0) break;
    try {
      capture.samples.insert(capture.samples.end(), capture.chunk.begin(),
                             capture.chunk.begin() + static_cast<std::ptrdiff_t>(n));
    } catch (const std::bad_alloc&) {
      // Once `samples` cannot grow, the frame just read and everything still buffered are counted
      // as lost in the warning below.
      unsaved += n + backend.readyFrames();
      break;
    }
  }
  const std::uint64_t lost = backend.lostFrames() + unsaved;
  if (lost > 0) logWarn("microphone buffer overflowed: ", lost, " samples lost");
}

Result<std::span<const float>> drainCapturePackets(MicCapture& capture, std::uint32_t max_frames) {
  if (!capture.audio_client) return std::span<const float>{};
  // The limit is the smaller of the request and the chunk length. A zero limit or no ready frames
  // reads nothing, and the insert of 0 frames still runs and succeeds.
  const std::size_t limit = std::min<std::size_t>(max_frames, capture.chunk.size());
  std::size_t n = 0;
  if (limit > 0 && capture.audio_client->readyFrames() > 0) {
    n = capture.audio_client->read(std::span<float>(capture.chunk.data(), limit));
  }
  try {
    capture.samples.insert(capture.samples.end(), capture.chunk.begin(),
                           capture.chunk.begin() + static_cast<std::ptrdiff_t>(n));
  } catch (const std::bad_alloc&) {
    return Unexpected(Error::OutOfMemory);
  }
  // The view points into `chunk`, which the next drain overwrites.
  return std::span<const float>(capture.chunk.data(), n);
}

void closeMicCapture(MicCapture& capture) {
  // A null audio_client marks a closed or moved-from record. This makes repeated closes harmless
  // and ensures the slot is released only by the record that claimed it.
  if (!capture.audio_client) return;
  capture.audio_client.reset();
  capture.running = false;
  capture.samples = {};
  capture.chunk = {};
  releaseCaptureSlot();
}

}  // namespace orrindal
