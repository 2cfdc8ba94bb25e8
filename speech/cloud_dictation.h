// `--cloud`: record the microphone in the recording window, send the raw samples to the cloud
// service, and put the transcript into the focused application through the clipboard and Ctrl+V.
#pragma once
#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// Errors: NoApiKey (the microphone is never opened), the capture's open errors,
// WasapiStartFailed, WindowInitFailed (the recording window did not open), the transcription's
// error after its retries (the service gave no text) and the clipboard's, each after its message.
// A cancel by the user, a recording the service heard only filler words in (the filler warning,
// nothing pasted), a failed paste keystroke (the text stays on the clipboard) and history warnings
// end normally.
// The recording is saved to the audio history before it is sent and compressed at the end,
// whatever the transcription gave; a cancelled recording leaves nothing behind.
Result<> runCloudDictation(const Config& config);

}  // namespace orrindal
