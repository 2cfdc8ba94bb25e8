// `--cloud`: record the microphone in the recording window, send the raw samples to the cloud
// service, and put the transcript into the focused application through the clipboard and Ctrl+V.
#pragma once
#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// Errors: NoApiKey (the microphone is never opened), the capture's open errors, and
// WasapiStartFailed. Everything after the recording started (cancel, a failed transcription, a
// clipboard or paste failure, history warnings) is reported by a message and ends normally.
// The recording is saved to the audio history before it is sent and compressed at the end,
// whatever the transcription gave; a cancelled recording leaves nothing behind.
Result<> runCloudDictation(const Config& config);

}  // namespace orrindal
