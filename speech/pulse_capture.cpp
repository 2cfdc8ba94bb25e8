// The system capture backend. Until the PulseAudio stream lands, no device can be opened.
#include <memory>

#include "speech/mic_capture.h"

namespace orrindal {

Result<std::unique_ptr<CaptureBackend>> openSystemCaptureBackend(std::uint32_t) {
  return Unexpected(Error::WasapiEnumFailed);
}

}  // namespace orrindal
