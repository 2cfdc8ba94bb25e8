// One recording of a procedure (cloud and local dictation, command, research, a conversation
// turn): the microphone capture, the window it is recorded in and the audio-history entry it is
// saved as, held by one move-only owner. Whatever way a procedure ends, the owner releases them
// in the same order: the window, then the entry (its WAV compressed to Opus), then the capture.
// Afterwards nothing of the recording is held (no window, no capture slot, no open file), so a
// long-lived process can run procedure after procedure.
//
// Calling order: startRecordingSession; openWindow; the window's loop over capture(); for an
// accepted recording stop, then saveToHistory; closeWindow once the procedure stops showing the
// window; release, or let the owner go out of scope.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/error.h"
#include "speech/audio_history.h"
#include "speech/mic_capture.h"

namespace orrindal {

class RecordingSession {
 public:
  RecordingSession() = default;  // holds nothing
  // Takes over an opened capture.
  explicit RecordingSession(MicCapture capture) : capture_(std::move(capture)) {}
  RecordingSession(RecordingSession&& other) noexcept;
  RecordingSession& operator=(RecordingSession&& other) noexcept;
  RecordingSession(const RecordingSession&) = delete;
  RecordingSession& operator=(const RecordingSession&) = delete;
  ~RecordingSession() { release(); }

  // The running capture; its `samples` are the recording so far.
  MicCapture& capture() { return capture_; }
  std::vector<float>& samples() { return capture_.samples; }
  std::uint32_t sampleRate() const { return capture_.sample_rate; }

  // Opens the recording's window with `open` (a callable returning whether the window opened) and
  // holds it from then on, also when opening failed part way: closing it is always safe.
  template <typename Open>
  bool openWindow(Open&& open) {
    window_open_ = true;
    return open();
  }
  // Stops the capture of an accepted recording; `samples` is complete afterwards.
  void stop() { stopMicCapture(capture_); }
  // Saves `samples` to the audio history as a recording of `mode`. A failure only warns, and the
  // procedure carries on without an entry.
  void saveToHistory(const Config& config, std::string_view mode);
  // The saved entry's stem ("" without an entry), for its transcript.
  std::string_view historyStem() const;
  // Closes the window now, for a procedure that goes on without showing it.
  void closeWindow();
  // Releases what is still held: the window, the history entry (finalizeAudioHistory), the
  // capture. Does nothing the second time.
  void release();

 private:
  MicCapture capture_;
  bool window_open_ = false;
  std::optional<SavedAudioEntry> entry_;
};

// Opens the default microphone at `sample_rate` and starts it. Errors: those of openMicCapture,
// and WasapiStartFailed; nothing is held then.
Result<RecordingSession> startRecordingSession(std::uint32_t sample_rate);
// Starts an opened capture (one over a given backend) and takes it over. Error:
// WasapiStartFailed, after which the capture is closed.
Result<RecordingSession> startRecordingSession(MicCapture opened);

}  // namespace orrindal
