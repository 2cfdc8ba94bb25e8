// The recogniser's signal side: 80-band log-mel features with per-band normalisation, greedy CTC
// decoding of the model's frame scores, the choice of the final transcript, and conversion of
// other sample rates to the 16 kHz the features are defined for.
//
// Calling order in a transcription: resampleTo16k (when the rate differs), computeSpeechFeatures,
// the model, then decodeCtcTranscript (which calls ctcGreedyDecode).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orrindal {

inline constexpr std::uint32_t kFeatureSampleRate = 16'000;  // Hz the features are defined for
inline constexpr std::size_t kMelBands = 80;
inline constexpr std::size_t kHopSamples = 160;  // 10 ms between frames

// Frame counts for n samples: T = n / 160 + 1 frames, of which V = max(1, n / 160) are valid.
constexpr std::size_t featureFrames(std::size_t n) { return n / kHopSamples + 1; }
constexpr std::size_t validFeatureFrames(std::size_t n) {
  return n / kHopSamples > 0 ? n / kHopSamples : 1;
}

// The unnormalised log-mel energies ln(E + 2^-24) of every frame, band-major: out[m * T + t].
// `out` must hold 80 * featureFrames(samples.size()) floats. The samples are taken to be at
// 16 kHz whatever they really are.
void computeLogMel(std::span<const float> samples, std::span<float> out);

// Normalises each band over its first `valid` frames to mean 0 and unit spread (sample variance,
// plus 1e-5 on the deviation) and zeroes the frames from `valid` on. `features` is 80 x frames,
// band-major.
void normalizeFeatures(std::span<float> features, std::size_t frames, std::size_t valid);

// The model input: computeLogMel then normalizeFeatures over the valid frames. Returns the
// 80 x T matrix, band-major, i.e. the layout of a [1, 80, T] tensor. Empty input gives T = 1.
std::vector<float> computeSpeechFeatures(std::span<const float> samples);

// The lowest and the highest rate a microphone gives. Outside them a rate is no capture rate at
// all and the input is taken as 16 kHz: from 1 Hz one second would become 256,000,000 samples,
// and a filter for 2^31 Hz would need gigabytes of taps to yield a sample or two.
inline constexpr std::uint32_t kMinCaptureRate = 8'000;
inline constexpr std::uint32_t kMaxCaptureRate = 768'000;
constexpr bool isCaptureRate(std::uint32_t rate) {
  return rate >= kMinCaptureRate && rate <= kMaxCaptureRate;
}
// Whether resampleTo16k converts from `rate`: the capture rates, 16000 excepted.
constexpr bool resamplesFrom(std::uint32_t rate) {
  return isCaptureRate(rate) && rate != kFeatureSampleRate;
}
// The rate the recogniser takes samples to be at when told `rate`.
constexpr std::uint32_t recogniserInputRate(std::uint32_t rate) {
  return isCaptureRate(rate) ? rate : kFeatureSampleRate;
}

// Converts samples at `rate` Hz to 16 kHz with a windowed-sinc low-pass interpolator (anti-alias
// cut-off just below the lower Nyquist frequency). The result holds ceil(n * 16000 / rate)
// samples. A rate resamplesFrom refuses (16000, or no capture rate) returns the input unchanged.
// Rates with a simple ratio to 16 kHz (48000, 44100, 8000, ...) run as a polyphase filter of
// precomputed taps; others fall back to resampleTo16kDirect.
std::vector<float> resampleTo16k(std::span<const float> samples, std::uint32_t rate);
// The same filter evaluated per output sample from an interpolated table, in double precision:
// slower, for any ratio.
std::vector<float> resampleTo16kDirect(std::span<const float> samples, std::uint32_t rate);

// Greedy CTC decoding of `frames` rows of `vocab` scores (row-major). Each row's class is its
// first largest score; a class is emitted when it differs from the previous row's class, is not
// `blank` and names a token (id < tokens.size()). Emitted token texts are concatenated with each
// U+2581 turned into a space; the result is not trimmed and may be empty.
std::string ctcGreedyDecode(std::span<const float> scores, std::size_t frames, std::size_t vocab,
                            std::span<const std::string> tokens, std::size_t blank);

// True when a (space-trimmed) transcript says nothing: empty, "<unk>" or "<blk>" in any ASCII
// case, or without any ASCII letter, ASCII digit or visible non-ASCII character (Unicode blanks
// and invisible format characters, isInvisibleCodePoint, do not count; a byte that is not valid
// UTF-8 does).
bool isDegenerateTranscript(std::string_view text);

// The transcript of a model's scores: decoded with the last token as the blank; when that is
// empty after trimming spaces, decoded again with blank 0 (at least 2 tokens) and then blank 1
// (at least 3 tokens), the first non-empty one winning with the line "info: ctc decode fallback
// selected alternate blank id". The space-trimmed text, or DegenerateTranscript.
Result<std::string> decodeCtcTranscript(std::span<const float> scores, std::size_t frames,
                                        std::size_t vocab, std::span<const std::string> tokens);

}  // namespace orrindal
