// Microphone capture into memory: 32-bit float mono samples at a caller-chosen rate, pulled once
// per frame by the procedure that owns the recording (there is no capture thread of ours; the
// system backend may run its own to fill a buffer).
//
// Calling order: openMicCapture, startMicCapture, one drainCapturePackets per frame, then either
// (accepted) stopMicCapture, use `samples`, closeMicCapture; or (cancelled) closeMicCapture.
// At most one capture is open in the process at a time; a second open fails with CaptureBusy.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/error.h"

namespace orrindal {

// The system side of a capture. The real one is a PulseAudio record stream; tests script one.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual Result<> start() = 0;  // failure: the caller reports WasapiStartFailed
  virtual void stop() = 0;
  // Frames the system holds ready right now (0 when none); never waits.
  virtual std::size_t readyFrames() = 0;
  // Copies up to out.size() ready frames into `out`, silent/hole stretches as zeros; never
  // waits. Returns the frames written. Frames not taken stay for the next call.
  virtual std::size_t read(std::span<float> out) = 0;
  // Frames the system delivered that could not be kept (the buffer was full) since the open.
  virtual std::uint64_t lostFrames() const { return 0; }
};

// Fixed-size buffer of frames between one writer (the system's audio thread) and one reader (the
// drain). Neither side waits, locks or allocates. When the reader falls behind by the whole
// capacity, new frames are dropped (and counted) rather than overwriting ones not yet read.
class CaptureRing {
 public:
  explicit CaptureRing(std::size_t capacity_frames);  // may throw std::bad_alloc
  CaptureRing(const CaptureRing&) = delete;
  CaptureRing& operator=(const CaptureRing&) = delete;

  // Writer: appends `frames` frames from `data`, or zeros when `data` is null (a silent packet
  // or a hole in the stream).
  void write(const float* data, std::size_t frames);
  // Reader: frames ready, and the oldest of them moved into `out` (returns how many).
  std::size_t readyFrames() const;
  std::size_t read(std::span<float> out);

  std::uint64_t lostFrames() const { return lost_.load(std::memory_order_relaxed); }
  std::size_t capacity() const { return buf_.size(); }

 private:
  std::vector<float> buf_;
  std::atomic<std::size_t> written_{0};  // frames ever written (wraps harmlessly)
  std::atomic<std::size_t> taken_{0};    // frames ever read
  std::atomic<std::uint64_t> lost_{0};
};

struct MicCapture {
  std::vector<float> samples;     // every sample drained so far, in arrival order
  std::vector<float> chunk;       // scratch of sample_rate / 10 floats, refilled by each drain
  std::uint32_t sample_rate = 0;  // Hz, as requested at open
  bool running = false;           // set by start, cleared by stop
  std::unique_ptr<CaptureBackend> audio_client;  // null once closed (or moved from)

  MicCapture() = default;
  MicCapture(MicCapture&&) noexcept;
  MicCapture& operator=(MicCapture&&) noexcept;
  ~MicCapture();
};

// Opens the default microphone as float mono at `sample_rate`; does not start it. Errors:
// WasapiEnumFailed (no sound server) / WasapiDeviceFailed (no default source) /
// WasapiActivateFailed / WasapiInitFailed (rate or format refused) / WasapiCaptureFailed by the
// stage that failed, OutOfMemory, CaptureBusy while another capture is open. A failed open
// leaves nothing behind.
Result<MicCapture> openMicCapture(std::uint32_t sample_rate);
// The same over a given backend (tests, benchmarks); a null backend gives WasapiEnumFailed.
Result<MicCapture> openMicCaptureWith(std::unique_ptr<CaptureBackend> backend,
                                      std::uint32_t sample_rate);
// Sets `running` and starts the stream; on failure closes the capture and returns
// WasapiStartFailed.
Result<> startMicCapture(MicCapture& capture);
// Clears `running`, stops the stream and appends every frame still buffered to `samples`, so the
// recording ends where the user stopped it however far the drains fell behind. Logs
// "warning: microphone buffer overflowed: <n> samples lost" when any audio of this capture had
// to be dropped.
void stopMicCapture(MicCapture& capture);
// Moves at most min(max_frames, chunk length) ready frames into `chunk`, appends them to
// `samples` and returns a view of them (valid until the next drain or the close). Never waits.
// Ready frames beyond the limit stay buffered for the next drain. OutOfMemory when `samples`
// cannot grow (the frames of that drain are then lost).
Result<std::span<const float>> drainCapturePackets(MicCapture& capture, std::uint32_t max_frames);
// Releases the system objects (without stopping) and frees the buffers. Idempotent.
void closeMicCapture(MicCapture& capture);

}  // namespace orrindal
