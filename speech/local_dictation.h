// Local dictation (`--transcribe`): the local recogniser is loaded first, the recording window
// records the microphone, the recording is kept in the audio history, cleaned and transcribed on
// a worker thread while the window animates "Transcribing...", and the text is pasted into the
// window that had the focus (or left on the clipboard). Also the local transcription that other
// procedures fall back to after the cloud.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/config.h"
#include "platform/error.h"
#include "speech/local_asr.h"

namespace orrindal {

// What the transcription worker borrows from the procedure, which waits for the worker to end
// before it reads the results or releases any of it.
struct TranscribeJob {
  LocalAsrEngine* engine = nullptr;
  std::span<const float> samples;          // the cleaned recording
  std::uint32_t sample_rate = 0;           // Hz
  std::atomic<bool>* finished = nullptr;   // set last, when the worker is done
  Result<std::string>* outcome = nullptr;  // the transcript, or why there is none
};

// The worker's body: transcribes the job's samples and fills its slots.
void transcribeWorkerMain(TranscribeJob& job);

// The `--transcribe` mode. Errors (exit code 1): NoModelPath (after the no-model line), the
// recogniser's load errors, the capture's open errors, WasapiStartFailed, WindowInitFailed (the
// recording window did not open), OutOfMemory or Unexpected when the worker cannot be started,
// the recogniser's error after "error: transcription failed", and the clipboard's when the paste
// and its clipboard fallback both failed (pasteWithXdotool). A cancelled recording, silence, a
// filler transcription (a text the filter rejects, or the recogniser's DegenerateTranscript: the
// filler warning) and a failed paste whose text is left on the clipboard end without an error.
Result<> runLocalDictation(const Config& config);

// One frame of the "Transcribing..." screen at phase `t` (inside BeginDrawing / EndDrawing): a
// ring of 12 fading dots and the caption below it.
void drawTranscribingFrame(float t);

// Transcribes `samples` (mono at the configured `sample_rate`) with the configured `model_path`
// only, loading and releasing the model within the call. Prints its own messages (an "error: "
// line for each failure, a warning for a filler text); returns the text when it is meaningful.
// Errors: NoModelPath (no or an empty `model_path`), the recogniser's load and transcription
// errors, DegenerateTranscript (only fillers or punctuation were heard).
Result<std::string> localInferenceFallback(const Config& config, std::span<const float> samples);

}  // namespace orrindal
