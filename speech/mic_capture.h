// Microphone capture into memory: 32-bit float mono samples at a caller-chosen rate, pulled once
// per frame by the procedure that owns the recording (there is no capture thread).
//
// Calling order: openMicCapture, startMicCapture, one drainCapturePackets per frame, then either
// (accepted) stopMicCapture, use `samples`, closeMicCapture; or (cancelled) closeMicCapture.
// At most one capture is open in the process at a time.
#pragma once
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
};

struct MicCapture {
  std::vector<float> samples;        // every sample drained so far, in arrival order
  std::vector<float> chunk;          // scratch of sample_rate / 10 floats, refilled by each drain
  std::uint32_t sample_rate = 0;     // Hz, as requested at open
  bool running = false;              // set by start, cleared by stop
  std::unique_ptr<CaptureBackend> audio_client;

  MicCapture() = default;
  MicCapture(MicCapture&&) noexcept;
  MicCapture& operator=(MicCapture&&) noexcept;
  ~MicCapture();
};

// Opens the default microphone as float mono at `sample_rate`; does not start it. Errors:
// WasapiEnumFailed / WasapiDeviceFailed / WasapiActivateFailed / WasapiInitFailed /
// WasapiCaptureFailed by the stage that failed, CaptureBusy while another capture is open.
Result<MicCapture> openMicCapture(std::uint32_t sample_rate);
// The same over a given backend (tests).
Result<MicCapture> openMicCaptureWith(std::unique_ptr<CaptureBackend> backend,
                                      std::uint32_t sample_rate);
// Starts the stream; on failure closes the capture and returns WasapiStartFailed.
Result<> startMicCapture(MicCapture& capture);
void stopMicCapture(MicCapture& capture);
// Moves at most min(max_frames, chunk length) ready frames into `chunk`, appends them to
// `samples` and returns a view of them (valid until the next drain or the close). Never waits.
Result<std::span<const float>> drainCapturePackets(MicCapture& capture, std::uint32_t max_frames);
// Releases the system objects (without stopping) and frees the buffers. Idempotent.
void closeMicCapture(MicCapture& capture);

}  // namespace orrindal
