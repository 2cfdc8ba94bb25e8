// synthesizeSpeech: the four model runs of one synthesis and the tensors between them.
#include "assistant/tts/synthesis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <span>

#include "assistant/tts/tts_noise.h"
#include "assistant/tts/tts_text.h"
#include "platform/log.h"

namespace orrindal {

namespace {

// The float elements of an output, which must hold at least `min_count` of them.
Result<std::span<float>> floats(OrtRunner& runner, OrtValue* value, const char* name,
                                std::size_t min_count) {
  // Checks the output's element type and count, then returns a span over all of its elements, not
  // just the first `min_count`. The callers ask for 1 for the duration, latentCount for each
  // denoised latent and 0 for the waveform, where only the type is checked.
  auto out = runner.view(value);
  if (!out) return Unexpected(out.error());
  // Reading past the end of a short or differently typed output would return garbage.
  if (out->type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    logError("supertonic: model output \"", name, "\" is not a float tensor");
    return Unexpected(Error::OrtFailure);
  }
  if (out->count < min_count) {
    logError("supertonic: model output \"", name, "\" holds ", out->count, " values, expected ",
             min_count);
    return Unexpected(Error::OrtFailure);
  }
  return out->as<float>();
}

// The tensor's shape is the style file's own dims, the first dims_count entries that
// parseVoiceStyle kept (at most four), laid over every number read from its data.
Result<OrtValuePtr> styleTensor(OrtRunner& runner, VoiceStyle& style) {
  return runner.tensor(std::span<float>(style.data),
                       std::span<const std::int64_t>(style.dims.data(), style.dims_count),
                       ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

}  // namespace

// Example: sample_rate 44100, base_chunk_size 512, chunk_compress_factor 6 and 2 seconds give
// chunk 3072, frames ceil(88200 / 3072) = 29 and keep 88200.
Result<TtsLatentSizes> ttsLatentSizes(const TtsSettings& settings, float seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0f) return Unexpected(Error::OrtFailure);
  const double d = seconds;
  const double rate = settings.sample_rate;
  const double chunk =
      static_cast<double>(settings.base_chunk_size) * settings.chunk_compress_factor;
  TtsLatentSizes sizes;
  sizes.channels = std::int64_t{settings.chunk_compress_factor} * settings.latent_dim;
  // Adding chunk - 1 before the floor rounds up, so a whole number of samples is covered by whole
  // frames.
  const double frames = std::floor((rate * d + chunk - 1) / chunk);
  const double keep = std::floor(rate * d);
  // Every buffer the text needs is sized here, before anything is allocated: the latent (and
  // each denoising step's copy of it), and the waveform the vocoder makes of it.
  const double maxFloats = static_cast<double>(kTtsMaxBufferBytes / sizeof(float));
  // The tests are done in double so huge settings or durations are refused rather than
  // overflowing. With the limit at 2^28 floats, the casts below fit in 64 bits.
  if (frames * static_cast<double>(sizes.channels) > maxFloats || frames * chunk > maxFloats ||
      keep > maxFloats)
    return Unexpected(Error::OutOfMemory);
  sizes.frames = static_cast<std::int64_t>(frames);
  sizes.keep = static_cast<std::int64_t>(keep);
  return sizes;
}

void fillTtsNoise(std::vector<float>& latent, std::uint64_t seed) {
  TtsNoise noise(seed);
  // The latent mask is all ones, so each value is the sample itself.
  for (float& v : latent) v = static_cast<float>(noise.normal());
}

// Only std::bad_alloc is turned into an error here; any other exception passes on to the caller.
Result<TtsAudio> synthesizeSpeech(TtsEngine& engine, std::string_view text,
                                  std::string_view language, std::string_view voice,
                                  std::uint32_t steps) try {
  const std::string tagged = tagTtsText(text, language);
  auto idsResult = ttsTokenIds(tagged, engine.unicode_indexer);
  if (!idsResult) return Unexpected(idsResult.error());
  std::vector<std::int64_t>& ids = *idsResult;
  const auto n = static_cast<std::int64_t>(ids.size());
  // One unpadded sequence of n tokens, so the text mask is all ones; both tensors have a batch
  // size of 1.
  std::vector<float> textMask(ids.size(), 1.0f);

  OrtRunner runner(*engine.api, logTtsOrtError);
  if (auto ok = runner.init(); !ok) return Unexpected(ok.error());
  const std::int64_t idsShape[] = {1, n};
  const std::int64_t maskShape[] = {1, 1, n};
  auto textIds = runner.tensor(std::span(ids), idsShape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
  if (!textIds) return Unexpected(textIds.error());
  auto textMaskValue =
      runner.tensor(std::span(textMask), maskShape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (!textMaskValue) return Unexpected(textMaskValue.error());

  // loadVoiceStyle reads and parses the voice's JSON file once per key, so the same file is read
  // twice. A missing or malformed file stops synthesis before any model runs.
  auto ttl = loadVoiceStyle(engine, voice, "style_ttl");
  if (!ttl) return Unexpected(ttl.error());
  auto dp = loadVoiceStyle(engine, voice, "style_dp");
  if (!dp) return Unexpected(dp.error());
  auto styleTtl = styleTensor(runner, *ttl);
  if (!styleTtl) return Unexpected(styleTtl.error());
  auto styleDp = styleTensor(runner, *dp);
  if (!styleDp) return Unexpected(styleDp.error());

  // 1. Duration in seconds.
  float seconds;
  {
    auto out = runner.run(engine.duration_predictor.get(), {"text_ids", "style_dp", "text_mask"},
                          {textIds->get(), styleDp->get(), textMaskValue->get()}, "duration");
    if (!out) return Unexpected(out.error());
    // Only the first value of the duration output is used, as the predicted length in seconds.
    auto d = floats(runner, out->get(), "duration", 1);
    if (!d) return Unexpected(d.error());
    seconds = (*d)[0];
  }
  // Not a positive finite duration: nothing sensible can be sized from it.
  if (!std::isfinite(seconds) || seconds <= 0.0f) return Unexpected(Error::OrtFailure);

  // 2. Text embedding, handed to the denoiser as the runtime returned it.
  auto textEmb = runner.run(engine.text_encoder.get(), {"text_ids", "style_ttl", "text_mask"},
                            {textIds->get(), styleTtl->get(), textMaskValue->get()}, "text_emb");
  if (!textEmb) return Unexpected(textEmb.error());

  // Sized from the predicted duration before the latent or its mask is allocated; an oversized
  // request ends here with OutOfMemory.
  auto sizes = ttsLatentSizes(engine.settings, seconds);
  if (!sizes) return Unexpected(sizes.error());
  const std::int64_t c = sizes->channels, t = sizes->frames;
  // c * t cannot overflow, since frames times channels was checked against the buffer limit.
  const auto latentCount = static_cast<std::size_t>(c * t);

  std::vector<float> latentMask(static_cast<std::size_t>(t), 1.0f);
  const std::int64_t latentMaskShape[] = {1, 1, t};
  auto latentMaskValue =
      runner.tensor(std::span(latentMask), latentMaskShape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (!latentMaskValue) return Unexpected(latentMaskValue.error());

  // 3. One buffer carries the noise, every step's result and the vocoder's input.
  std::vector<float> latent(latentCount);
  fillTtsNoise(latent, ttsNoiseSeed());
  const std::int64_t latentShape[] = {1, c, t};
  // Nothing may resize `latent` after this point: this tensor is read from that same buffer at
  // every step and by the vocoder.
  auto latentValue =
      runner.tensor(std::span(latent), latentShape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (!latentValue) return Unexpected(latentValue.error());

  // The step counters are plain locals under one-element tensors, and writing currentStep in the
  // loop is what changes the step each run sees. With steps 5, the model gets total_step 5 and
  // current_step 0 to 4.
  float totalStep = static_cast<float>(steps);
  float currentStep = 0.0f;
  const std::int64_t stepShape[] = {1};
  auto totalStepValue =
      runner.tensor(std::span(&totalStep, 1), stepShape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (!totalStepValue) return Unexpected(totalStepValue.error());
  auto currentStepValue =
      runner.tensor(std::span(&currentStep, 1), stepShape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  if (!currentStepValue) return Unexpected(currentStepValue.error());

  // With steps 0 the loop is skipped and the vocoder turns the raw noise into sound.
  for (std::uint32_t i = 0; i < steps; ++i) {
    currentStep = static_cast<float>(i);
    auto out =
        runner.run(engine.vector_estimator.get(),
                   {"noisy_latent", "text_emb", "style_ttl", "text_mask", "latent_mask",
                    "total_step", "current_step"},
                   {latentValue->get(), textEmb->get(), styleTtl->get(), textMaskValue->get(),
                    latentMaskValue->get(), totalStepValue->get(), currentStepValue->get()},
                   "denoised_latent");
    if (!out) return Unexpected(out.error());
    auto denoised = floats(runner, out->get(), "denoised_latent", latentCount);
    if (!denoised) return Unexpected(denoised.error());
    // Each step's output is copied back into the input buffer, so the next run denoises the latest
    // result; values past latentCount are ignored.
    std::copy_n(denoised->data(), latentCount, latent.data());
  }

  // 4. Waveform, cut to the predicted length.
  auto wav = runner.run(engine.vocoder.get(), {"latent"}, {latentValue->get()}, "wav_tts");
  if (!wav) return Unexpected(wav.error());
  auto samples = floats(runner, wav->get(), "wav_tts", 0);
  if (!samples) return Unexpected(samples.error());
  // The vocoder gives frames * base_chunk_size * factor samples; in the example above, 29 * 3072 =
  // 89088 are cut to the 88200 kept. A shorter output is kept whole.
  const auto keep = std::min<std::size_t>(static_cast<std::size_t>(sizes->keep), samples->size());
  TtsAudio audio;
  // The span points into the vocoder's tensor, which `wave` holds, so the samples stay readable as
  // long as the returned TtsAudio lives.
  audio.samples = samples->first(keep);
  audio.wave = std::move(*wav);
  audio.sample_rate = engine.settings.sample_rate;
  return audio;
} catch (const std::bad_alloc&) {
  // Allocations such as the masks and the latent can throw; they come back as OutOfMemory.
  return Unexpected(Error::OutOfMemory);
}

}  // namespace orrindal
