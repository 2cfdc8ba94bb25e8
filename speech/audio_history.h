// The audio history: one group of files per accepted recording in a plain folder, no index.
// "<base>.wav" is written when the recording window closes, "<base>.txt" when a transcript is
// accepted, and the WAV is replaced by "<base>.opus" before the recording procedure ends. The base
// name is the nanosecond time stamp, "-" and the mode name ("cloud", "local", "command", ...).
//
// Calling order for a recording procedure: saveAudioHistory (on failure printAudioHistorySaveFailed
// and carry on without an entry), transcribe, saveHistoryTranscript (on failure
// printTranscriptSaveFailed), finalizeAudioHistory whether or not transcription worked.
// A cancelled recording is never saved. Readers call loadHistoryEntries.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// What a caller hands to saveAudioHistory; the samples are borrowed, never copied.
struct AudioClip {
  const float* samples = nullptr;
  std::uint64_t count = 0;        // values, all channels together
  std::uint32_t sample_rate = 0;  // Hz
  std::uint16_t channels = 1;
};

// A saved recording: `stem` is the history folder, "/" and the base name; the ".wav", ".opus"
// and ".txt" files are the stem plus their extension.
struct SavedAudioEntry {
  std::string stem;
  std::string mode;
};

// One listed recording.
struct HistoryEntry {
  std::string name;                       // the base name
  std::string mode;                       // text after the last "-" (whole name without one)
  std::optional<std::string> transcript;  // first 1 MiB of "<base>.txt"; absent without one
  bool has_audio = false;                 // "<base>.wav" or "<base>.opus" exists
  // The transcript is held in memory only, as "<base>.txt" could not be written (the Recent tab
  // keeps a retranscription so); a listing never sets it.
  bool transcript_unsaved = false;
};

// Longest transcript a listing reads; a longer file contributes its beginning.
inline constexpr std::size_t kHistoryTranscriptCap = 1'048'576;
// Most samples a history WAV can hold (its 32-bit RIFF size must still fit).
inline constexpr std::uint64_t kHistoryMaxSamples = 1'073'741'812;

// The history folder: `audio_history_dir` ("~/" + rest means HOME + "/" + rest), else HOME +
// "/.orrindal/audio-history". Only HOME counts as the home folder here. NoHomeDir when it is
// needed and unset. Does not create the folder.
Result<std::string> historyDirPath(const Config& config);
// stem + "." + ext.
std::string joinStemExt(std::string_view stem, std::string_view ext);
// The mode part of a base name: the text after its last "-", or the whole name when it has no "-"
// or ends with one.
std::string_view historyModeOf(std::string_view name);

// Writes the clip as "<stem>.wav" (32-bit float WAV) in the history folder, creating the folder
// (mode 0700) when needed: an absolute folder as one level, a relative one with its parents.
// Files are created 0600. The WAV appears whole or not at all: it is written under a hidden
// temporary name (writeFileAtomic's) and renamed into place. Errors, with no WAV made:
// EmptyAudio, InvalidChannelCount, FileTooLarge, NoHomeDir, the file system's errors.
Result<SavedAudioEntry> saveAudioHistory(const Config& config, const AudioClip& clip,
                                         std::string_view mode);
// saveAudioHistory for a mono recording; a failure only warns (printAudioHistorySaveFailed) and
// gives nothing, since every recording procedure carries on without a history entry.
std::optional<SavedAudioEntry> saveRecordingToHistory(const Config& config,
                                                      std::span<const float> samples,
                                                      std::uint32_t sample_rate,
                                                      std::string_view mode);
// Creates or empties "<stem>.txt" and writes the text's bytes as they are. Prints nothing.
Result<> saveHistoryTranscript(std::string_view stem, std::string_view text);
// Encodes "<stem>.wav" to "<stem>.opus" with ffmpeg; the WAV is removed only when the encoder
// exits with 0. A missing WAV does nothing. Reports its own failures as warnings.
void finalizeAudioHistory(std::string_view stem);
// The newest `limit` recordings, newest first (base names in descending byte order). A missing
// folder gives an empty list. Only the transcripts of the returned entries are read.
Result<std::vector<HistoryEntry>> loadHistoryEntries(const Config& config, std::uint64_t limit);

// "warning: audio history save failed: " + error.
void printAudioHistorySaveFailed(Error e);
// "warning: audio history transcript save failed: " + error.
void printTranscriptSaveFailed(Error e);

}  // namespace orrindal
