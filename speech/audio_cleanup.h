// Clean-up of a recording before transcription, and the check that a transcript is worth using.
// All are pure: no failure, any thread; only the message functions allocate.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/text.h"  // isBlankText, trimInvisible: the blanks of every transcript check

namespace orrindal {

// Cleans `samples` in place: zeroes the noise floor (|x| < 0.005), trims silent 480-sample
// frames (RMS <= 0.01) at both ends, and scales the kept part to a peak of 0.9 (clamped to
// [-1, 1]) unless its peak is below 0.001 or the gain would exceed 50. Returns the kept part of
// the same buffer; it is empty only for empty input (the last, possibly partial, frame always
// stays). Callers that keep the raw recording copy it first.
std::span<float> preprocessAudio(std::span<float> samples);

// False for blank texts (isBlankText), filler sounds ("um", "hmm", "<unk>", ...), texts without
// a letter or digit (punctuation, symbols) and a lone letter or digit other than "a" / "I", also
// when invisible characters surround them; true otherwise. Letters and digits of every script
// count ("Привет", "東京へ", "42"), and a lone character of a script that writes a word or
// syllable in one (Han, Kana, Hangul: "東", "あ", "한") is a word. ASCII letter case is ignored.
bool isMeaningfulTranscript(std::string_view text);

// "info: preprocessed: <count> samples" after cleaning.
void printPreprocessed(std::size_t count);
// "info: silence only, skipping" when the cleaned audio is empty.
void printSilenceOnly();
// Whether a rejected transcript is empty or holds only invisible characters (isBlankText):
// nothing was heard at all.
bool isEmptyTranscript(std::string_view text);
// How a message ends that says what a rejected transcript held, after "returned ": "no text" for
// an empty one (isEmptyTranscript), else "degenerate result: " + `text` on one line.
std::string rejectedTranscriptWords(std::string_view text);

// "warning: transcription returned " + rejectedTranscriptWords(text): the closing line of every
// mode whose recording held only filler words or nothing (the recording is kept, nothing is
// pasted and the mode ends normally).
void printFillerOnly(std::string_view text);

}  // namespace orrindal
