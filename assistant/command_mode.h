// Command mode: a spoken instruction applied to the text on the clipboard. The instruction is
// recorded in the command window (which shows the text), transcribed by the cloud service and
// sent with the text to the service's "/command" endpoint; the rewritten text goes back to the
// clipboard.
//
// Calling order for a caller with its own procedure (the listen daemon's command action):
// openCommandOverlay, runCommandOverlay, closeOverlayWindow, transcribeCloud, requestCommand.
#pragma once
#include <string>
#include <string_view>

#include "app/config.h"
#include "platform/error.h"
#include "speech/mic_capture.h"
#include "speech/overlay.h"

namespace orrindal {

// The request body: {"transcription":"...","selected_text":"..."} with both texts JSON-escaped,
// no blanks and no line breaks.
std::string commandRequestBody(std::string_view transcription, std::string_view selected_text);

// POSTs the body to base_url + "/command" with the key as bearer token (one postViaCurl call,
// which itself runs curl up to twice; no retry on top) and returns the reply's "result".
// Errors: HttpError, InvalidJson, MissingField (a reply with an "error" string logs it).
Result<std::string> requestCommand(std::string_view base_url, std::string_view api_key,
                                   std::string_view transcription, std::string_view selected_text);

// Opens the 420 x 220 command window "Orrindal Command", loads the font, draws the first frame
// with a preview of `selected_text` and focuses the window. False when the window did not open
// (runCommandOverlay would then return cancelled at once; --command fails with WindowInitFailed).
bool openCommandOverlay(std::string_view selected_text);
// Runs the command window until Enter / keypad Enter (done) or Escape / closing (cancelled),
// draining `capture` once per frame into the level meter.
RecordingOutcome runCommandOverlay(MicCapture& capture, std::string_view selected_text);

// The --command procedure. Returns ClipboardFailed (nothing readable on the clipboard), NoApiKey
// (found missing only after the recording), an error of openMicCapture, WasapiStartFailed,
// WindowInitFailed (the command window did not open), and the error of a failed transcription,
// command request or clipboard write after its message. A cancelled or empty recording, and one
// the service heard only filler words in (after the filler warning), end with success.
Result<> runCommandMode(const Config& config);

// "error: command transcribe failed: " + error.
void printCommandTranscribeFailed(Error e);
// "info: command transcription: " + the first 80 bytes of the text.
void printCommandTranscription(std::string_view text);

}  // namespace orrindal
