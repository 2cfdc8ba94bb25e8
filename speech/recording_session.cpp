// The owner of one recording: capture, window and history entry, released in one order.
#include "speech/recording_session.h"

#include <utility>

#include "speech/overlay.h"

namespace orrindal {

// Moving clears the source's window flag and entry, so the source's own release neither closes the
// window nor finalizes the entry a second time.
RecordingSession::RecordingSession(RecordingSession&& other) noexcept
    : capture_(std::move(other.capture_)),
      window_open_(std::exchange(other.window_open_, false)),
      entry_(std::exchange(other.entry_, std::nullopt)) {}

RecordingSession& RecordingSession::operator=(RecordingSession&& other) noexcept {
  if (this != &other) {
    // The target first lets go of its own window, entry and capture, so nothing it held is leaked
    // by the takeover.
    release();
    capture_ = std::move(other.capture_);
    window_open_ = std::exchange(other.window_open_, false);
    entry_ = std::exchange(other.entry_, std::nullopt);
  }
  return *this;
}

void RecordingSession::saveToHistory(const Config& config, std::string_view mode) {
  entry_ = saveRecordingToHistory(config, capture_.samples, capture_.sample_rate, mode);
}

std::string_view RecordingSession::historyStem() const {
  return entry_ ? std::string_view(entry_->stem) : std::string_view();
}

void RecordingSession::closeWindow() {
  // The exchange clears the flag before closing, so a later call or release closes nothing again.
  if (std::exchange(window_open_, false)) closeOverlayWindow();
}

void RecordingSession::release() {
  closeWindow();
  // The entry is taken out before it is finalized, so a repeated release finalizes it only once.
  if (auto entry = std::exchange(entry_, std::nullopt)) finalizeAudioHistory(entry->stem);
  closeMicCapture(capture_);
}

Result<RecordingSession> startRecordingSession(MicCapture opened) {
  // A failed start has already closed the capture.
  if (auto started = startMicCapture(opened); !started) return Unexpected(started.error());
  return RecordingSession(std::move(opened));
}

Result<RecordingSession> startRecordingSession(std::uint32_t sample_rate) {
  // An open failure returns its error here, before any session exists.
  auto opened = openMicCapture(sample_rate);
  if (!opened) return Unexpected(opened.error());
  return startRecordingSession(std::move(*opened));
}

}  // namespace orrindal
