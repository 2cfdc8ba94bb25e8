// The system capture backend behind openMicCapture: a PulseAudio record stream (PipeWire desktops
// serve it too). Only mic_capture calls it; tests that need a scripted device use
// openMicCaptureWith instead.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/error.h"
#include "speech/mic_capture.h"

namespace orrindal {

// Connects to the default sound server and opens a stopped (corked) record stream of 32-bit float
// mono at `sample_rate` on the default source. The caller owns the backend. Errors by stage:
// WasapiEnumFailed (no server), WasapiDeviceFailed (no default source), WasapiActivateFailed,
// WasapiInitFailed (rate or format refused), WasapiCaptureFailed (the server changed the format),
// OutOfMemory.
Result<std::unique_ptr<CaptureBackend>> openSystemCaptureBackend(std::uint32_t sample_rate);

}  // namespace orrindal
