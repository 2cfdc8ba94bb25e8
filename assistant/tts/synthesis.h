// Speech synthesis with a loaded engine: text to token ids, the duration model, the text
// encoder, a seeded noise latent refined by the denoising model, and the vocoder.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "assistant/tts/tts_engine.h"
#include "platform/error.h"

namespace orrindal {

// Mono samples as the vocoder gives them (not yet limited to -1..1): the vocoder's own output,
// cut to the predicted length without a copy, so an hour of speech is held once. (The tensor
// keeps its allocator alive: it may outlive the engine.)
struct TtsAudio {
  OrtValuePtr wave;
  std::span<const float> samples;  // inside `wave`
  std::int32_t sample_rate = 0;    // the engine's
};

// The latent shape for a predicted duration of `seconds`.
struct TtsLatentSizes {
  std::int64_t channels = 0;  // C = chunk_compress_factor * latent_dim
  std::int64_t frames = 0;    // T = ceil(sample_rate * seconds / (base_chunk_size * factor))
  std::int64_t keep = 0;      // floor(sample_rate * seconds): samples the result keeps at most
};

// Largest single buffer a synthesis may ask for (the latent, the vocoder's output): 1 GiB,
// about 100 minutes of 44.1 kHz speech. Sizes from a broken or hostile "tts.json" are refused
// before any memory is taken rather than discovered by the allocator.
inline constexpr std::uint64_t kTtsMaxBufferBytes = std::uint64_t{1} << 30;

// OrtFailure for a duration that is not a finite positive number; OutOfMemory when the latent,
// the vocoder's output (T * base_chunk_size * factor samples) or the kept samples would pass
// kTtsMaxBufferBytes.
Result<TtsLatentSizes> ttsLatentSizes(const TtsSettings& settings, float seconds);

// Fills `latent` (C * T values, channel by channel, frame by frame) from the noise generator.
void fillTtsNoise(std::vector<float>& latent, std::uint64_t seed);

// Synthesizes `text` in `language` ("na" when empty) with the voice's style files, running the
// denoising model `steps` times. The caller must be the engine's only user for the call.
// Errors: BadConfig (invalid UTF-8, malformed voice file), AssetsNotFound (no voice file),
// OrtFailure (a runtime call failed and was logged, a duration that is not positive, or a
// model output of the wrong type or too short), OutOfMemory.
Result<TtsAudio> synthesizeSpeech(TtsEngine& engine, std::string_view text,
                                  std::string_view language, std::string_view voice,
                                  std::uint32_t steps);

}  // namespace orrindal
